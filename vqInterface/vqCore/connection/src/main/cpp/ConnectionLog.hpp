#pragma once
// A connection's command log: the file it writes to once switched on, the
// last entry every call is formatted into, on or off, and the formatter.
//
// Used by one thread at a time, as its connection.

#include "FreshFile.hpp"
#include "LogCommand.hpp"

#include <sys/types.h>
#include <cstdint>
#include <string>

namespace norvex {

class ConnectionLog {
public:
  ConnectionLog();
  ConnectionLog(const ConnectionLog&) = delete;
  ConnectionLog& operator=(const ConnectionLog&) = delete;

  LogCommand& command() noexcept { return command_i; }
  // DAQConnection::logOn; `host` and `port`: the server a Python script connects to.
  void on(std::uint32_t mask, const std::string& file, std::uint32_t style, mode_t mode, FreshFile::Existing existing,
          const std::string& host, unsigned int port);
  void off();
  // Hands the last logged line over and forgets it.
  void takeLastEntry(std::string& entry);
  // Closes the file and forgets the last entry; never throws.
  void release() noexcept;

private:
  FreshFile file_i;
  std::string lastEntry_i;
  // Writes to file_i and lastEntry_i, declared before it.
  LogCommand command_i;
  bool fileOpen_i = false;
};

}  // namespace norvex
