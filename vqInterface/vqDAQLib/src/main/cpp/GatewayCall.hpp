#pragma once
// One call of the MATLAB extension as its command tables see it: the
// arguments, the client object, and the small results most rows return.

#include "DAQServer.hpp"
#include "MatlabArgs.hpp"

#include "mex.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace norvex {
namespace matlab {
namespace impl {

[[noreturn]] void fail(const char* message);

// One call: its arguments, numbered as MATLAB counts them (0 is the command).
struct Call {
  int nrhs;
  const mxArray** prhs;
  vqDAQServer& server;

  const mxArray* arg(int i) const { return prhs[i]; }
  bool has(int i) const { return nrhs > i; }
  void needs(int count) const {
    if (nrhs < count) fail("At least three arguments are needed.");
  }
  bool handleForm() const { return mxGetClassID(prhs[1]) == mxUINT64_CLASS; }
  std::uint32_t optionalUint32(int i, std::uint32_t fallback) const { return has(i) ? toUint32(prhs[i]) : fallback; }
};

using Command = std::function<mxArray*(const Call&)>;
// A group of commands by name.
using CommandTable = std::map<std::string, Command>;

inline mxArray* none() { return nullptr; }

mxArray* treeResult(const DAQNodeTree& tree);

}  // namespace impl
}  // namespace matlab
}  // namespace norvex
