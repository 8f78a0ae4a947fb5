#pragma once
// The zoom FFT module's public face: spectra of the subscribed demodulators,
// steered through the parameters zoomFFT/bit, mode, window, overlap, ...

#include "DAQBase.hpp"
#include "DAQZoomFFTImpl.hpp"
#include "ModuleSeams.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace norvex {

class DAQZoomFFT : public DAQModule<impl::DAQZoomFFTImpl> {
public:
  DAQZoomFFT(exception::ExceptionCarrier& carrier, const std::string& host, unsigned int port, VQAPIVersion_enum level,
             std::uint64_t pollTimeout, const std::string& sessionName)
      : DAQModule(
            std::make_shared<impl::DAQZoomFFTImpl>("zoomFFT", carrier, host, port, level, pollTimeout, sessionName)) {}
  void setWaveProperties(const std::string&, const std::vector<vqWaveProperty>&) override {}
  impl::DAQZoomFFTImpl& implementation() { return *module(); }
};

// How the client object makes the module (the poll time-out in ms).
std::shared_ptr<DAQBase> makeZoomFFT(const ModuleArgs& args);

}  // namespace norvex
