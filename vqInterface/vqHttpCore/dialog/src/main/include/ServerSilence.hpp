#pragma once
// A data server that does not answer the session's reads: said in the log
// once, and once more when it answers again. The dialog's device list and
// the session's device check read it every few seconds; a line at each read
// would fill the log while it is away.

namespace norvex {

class DAQConnection;
class VQException;

namespace detail {

class ServerSilence {
public:
  // Whether `failure` of a read on `connection` means the data server is not
  // there (the connection is gone or was never made), logged at its first.
  bool unreachable(const DAQConnection& connection, const VQException& failure);
  // A read on `connection` was answered.
  void answered(const DAQConnection& connection);

private:
  bool missing_i = false;
};

}  // namespace detail
}  // namespace norvex
