#pragma once
// The command dispatcher of the MATLAB extension vqDAQ. It never raises a
// MATLAB error itself: the host's error calls do not return and would skip
// the destructors of every C++ frame between them and the host. A failure is
// copied into fixed buffers instead, and the entry point raises it once all
// C++ scopes are left.

#include "mex.h"

namespace norvex {
namespace matlab {

struct GatewayError {
  char identifier[64];  // "vqAPI:error_" and the decimal result code
  char message[4096];
};

// Runs one command. Returns null on success, else the failure to report,
// which stays valid until the next call.
const GatewayError* vqDAQMain(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) noexcept;

// The exit hook registered with mexAtExit: deletes the client object (its
// modules stop and the connection closes).
void atExit();

}  // namespace matlab
}  // namespace norvex
