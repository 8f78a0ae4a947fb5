#pragma once
// The output waveform analyser tab: one output periodic waveform analyser
// unit of the session's device, run continuously or for a single wave, its
// wave shown against phase, time, FFT frequency or harmonic number with the
// acquisition time, progress and commensurability of the newest wave. What
// it does is the shared analyser's; it adds only where its unit lives and
// how its page names the controls.

#include "detail/PwaAnalyserTab.hpp"

#include <string>

namespace norvex {
namespace impl {

class HTMLTabOutPWA : public PwaAnalyserTab {
public:
  HTMLTabOutPWA(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                SessionContext* context);
  ~HTMLTabOutPWA() override;

  void init() override { bindAnalyser(); }
};

}  // namespace impl
}  // namespace norvex
