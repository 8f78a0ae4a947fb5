#include "DAQZoomFFT.hpp"

#include "VQAPIException.hpp"

namespace norvex {

std::shared_ptr<DAQBase> makeZoomFFT(const ModuleArgs& args) {
  if (args.timeout < 0) {
    VQ_THROW(VQAPIException("The poll time-out of the zoom FFT module must not be negative."));
  }
  return std::make_shared<DAQZoomFFT>(*args.carrier, args.host, args.port, args.level,
                                      std::uint64_t(args.timeout), args.sessionName);
}

}  // namespace norvex
