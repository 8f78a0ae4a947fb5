// A connection's command log: switching it on and off, the last entry.

#include "ConnectionLog.hpp"

#include "VQException.hpp"

#include <utility>

namespace norvex {

ConnectionLog::ConnectionLog() : command_i(&file_i, &lastEntry_i) {}

void ConnectionLog::on(std::uint32_t mask, const std::string& file, std::uint32_t style, mode_t mode,
                       FreshFile::Existing existing, const std::string& host, unsigned int port) {
  if (!fileOpen_i) {
    file_i.open(file, mode, existing);
    if (!file_i.is_open()) VQ_THROW(VQException("Cannot open log file."));
    fileOpen_i = true;
    // A script of its own: it begins with the header.
    command_i.restartHeader();
  }
  // A Python script connects to the server this connection uses.
  command_i.setServer(host, port);
  command_i.setMask(mask);
  command_i.updateStyle(style);
}

void ConnectionLog::off() {
  file_i.close();
  // Every call is still formatted into the last entry.
  command_i.setMask(0xFFFFFFFFu);
  fileOpen_i = false;
}

void ConnectionLog::takeLastEntry(std::string& entry) {
  entry = std::move(lastEntry_i);
  lastEntry_i.clear();
}

void ConnectionLog::release() noexcept {
  file_i.close();
  lastEntry_i.clear();
}

}  // namespace norvex
