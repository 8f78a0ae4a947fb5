#pragma once
// Whether a failure of the client core means that the data server did not
// answer, not that it refused a request: the connection is gone or was never
// made, or nobody answered in time (a data server that stalls, stopped or
// swapping, answers nothing). Whoever meets one waits for the data server
// instead of giving up.

namespace norvex {

class VQAPIException;
class VQException;

bool connectionLost(const VQAPIException& failure) noexcept;
// The same for any exception of the client core: false for one without a
// C API status.
bool connectionLost(const VQException& failure) noexcept;

}  // namespace norvex
