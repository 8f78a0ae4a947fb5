// The extension's only entry point. Errors are raised here, in the outermost
// frame, after the dispatcher has left every C++ scope: the host's error
// calls do not return.

#include "vqDAQMain.hpp"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const norvex::matlab::GatewayError* error = norvex::matlab::vqDAQMain(nlhs, plhs, nrhs, prhs);
  if (error == nullptr) return;
  mexErrMsgIdAndTxt(error->identifier, "%s", error->message);
}
