/*
 * Builds the zoom FFT module from the common module arguments, including its poll timeout.
 */
#include "DAQZoomFFT.hpp"

namespace norvex {

std::shared_ptr<DAQBase> makeZoomFFT(const ModuleArgs& args) {
  return std::make_shared<DAQZoomFFT>(*args.carrier, args.host, args.port, args.level, pollTimeoutOf(args, "zoom FFT"),
                                      args.sessionName);
}

}  // namespace norvex
