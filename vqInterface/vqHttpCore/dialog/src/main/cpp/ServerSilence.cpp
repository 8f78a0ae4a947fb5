/*
 * Tells a data server that is gone from one that merely reports an error, and logs each silence
 * once: missing_i is set by the first such failure and reset by answered(), which logs the return.
 */
#include "ServerSilence.hpp"

#include "DAQConnection.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

namespace norvex {
namespace detail {

namespace {

// The client core's status code for a connection that is gone.
constexpr unsigned long kConnectionGone = 0x800C;

}  // namespace

bool ServerSilence::unreachable(const DAQConnection& connection, const VQException& failure) {
  const auto* api = dynamic_cast<const VQAPIException*>(&failure);
  // While the connection is open, only a VQAPIException with this status counts as silence; once
  // it is closed, every failure does.
  if (connection.isConnected() && (api == nullptr || api->status() != kConnectionGone)) return false;
  if (!missing_i) {
    VQLOG(warning) << "The data server at " << connection.host() << ":" << connection.port()
                   << " does not answer: " << failure.what();
    missing_i = true;
  }
  return true;
}

void ServerSilence::answered(const DAQConnection& connection) {
  if (!missing_i) return;
  VQLOG(warning) << "The data server at " << connection.host() << ":" << connection.port() << " answers again.";
  missing_i = false;
}

}  // namespace detail
}  // namespace norvex
