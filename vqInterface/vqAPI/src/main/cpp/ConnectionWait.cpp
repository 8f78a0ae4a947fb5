#include "ConnectionWait.hpp"

#include "ConnectionRecord.hpp"
#include "ConnectionState.hpp"
#include "SessionBackend.hpp"

namespace norvex {
namespace vqAPI {

VQResult_enum waitForPollData(VQConnectionProxy* conn, std::chrono::nanoseconds timeout, bool& ready) {
  ready = false;
  if (conn == nullptr) return VQ_RESULT_CONNECTION;
  if (conn->implementationTag_i == VQ_TAG_VQSERVER1) {
    ready = true;
    return VQ_RESULT_SUCCESS;
  }
  return vqAPI_AsyncSocket::vqExceptionWrapper(
      conn, [&](vqAPI_AsyncSocket::ConnectionState& state) { ready = state.waitForPollData(timeout); });
}

VQResult_enum pollTakenData(VQConnectionProxy* conn, VQEvent* event) {
  if (conn == nullptr) return VQ_RESULT_CONNECTION;
  if (conn->implementationTag_i != VQ_TAG_ASYNCSOCKET) return vqAPIPollDataEx(conn, event, 0);
  return vqAPI_AsyncSocket::vqExceptionWrapper(
      conn, [&](vqAPI_AsyncSocket::ConnectionState& state) { state.pollTaken(event); });
}

VQResult_enum holdUnansweredWrites(VQConnectionProxy* conn, bool hold) {
  if (conn == nullptr) return VQ_RESULT_CONNECTION;
  if (conn->implementationTag_i != VQ_TAG_ASYNCSOCKET) return VQ_RESULT_SUCCESS;
  return vqAPI_AsyncSocket::vqExceptionWrapper(
      conn, [&](vqAPI_AsyncSocket::ConnectionState& state) { state.holdUnansweredWrites(hold); });
}

std::function<void()> pollWaker(VQConnectionProxy* conn) {
  if (conn == nullptr || conn->implementationTag_i != VQ_TAG_ASYNCSOCKET || !conn->session_i) return [] {};
  return conn->session_i->waker();
}

std::function<void()> connectionCloser(VQConnectionProxy* conn) {
  if (conn == nullptr || conn->implementationTag_i != VQ_TAG_ASYNCSOCKET || !conn->session_i) return [] {};
  return conn->session_i->closer();
}

std::function<bool()> connectionEndedCheck(VQConnectionProxy* conn) {
  if (conn == nullptr || conn->implementationTag_i != VQ_TAG_ASYNCSOCKET || !conn->session_i) {
    return [] { return false; };
  }
  return conn->session_i->endedCheck();
}

bool connectionEndedReadingAhead(VQConnectionProxy* conn) {
  if (conn == nullptr || conn->implementationTag_i != VQ_TAG_ASYNCSOCKET || !conn->session_i) return false;
  return conn->session_i->endedReadingAhead();
}

VQResult_enum getNumber(VQConnectionProxy* conn, const char* path, double& d, std::int64_t& i, bool& integer) {
  integer = false;
  if (conn == nullptr) return VQ_RESULT_CONNECTION;
  if (conn->implementationTag_i != VQ_TAG_ASYNCSOCKET) return vqAPIGetValueD(conn, path, &d);
  return vqAPI_AsyncSocket::vqExceptionWrapper(
      conn, [&](vqAPI_AsyncSocket::ConnectionState& state) { state.getNumber(path, d, i, integer); });
}

}  // namespace vqAPI
}  // namespace norvex
