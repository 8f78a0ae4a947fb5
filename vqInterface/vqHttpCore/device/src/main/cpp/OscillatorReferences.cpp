#include "OscillatorReferences.hpp"

#include "PathIndex.hpp"
#include "VQLogger.hpp"

namespace norvex {
namespace detail {

namespace {

void warnOscillatorSelect(const std::string& path) {
  VQLOG(warning) << "Illegal oscillator select for path '" << path << "'.";
}

// A selection value as a list index; a negative one indexes nothing.
std::size_t asIndex(std::int64_t value) { return static_cast<std::size_t>(value); }

// Trigger-input-1 codes of the trigger modes 0 to 5; input 2 has them
// shifted left by 2.
constexpr std::int64_t kModeCodes[] = {0, 1, 2, 3, 32, 16};

std::int64_t sourceOfTriggerWord(std::int64_t word) {
  return ((word & 0x33) != 0 ? 1 : 0) + ((word & 0xCC) != 0 ? 4 : 0);
}

std::int64_t modeOfTriggerWord(std::int64_t word) {
  switch (word) {
    case 0: return 0;
    case 1:
    case 4:
    case 5: return 1;
    case 2:
    case 8:
    case 10: return 2;
    case 3:
    case 12:
    case 15: return 3;
    case 32:
    case 128:
    case 160: return 4;
    case 16:
    case 64:
    case 80: return 5;
    default: return 6;
  }
}

}  // namespace

// ---- Frequencies ---------------------------------------------------------------

void OscillatorReferences::onOscFreq(const std::string& path, const Device& device) {
  const std::size_t osc = extractIndexFromPathLevel(path, 2);
  const double frequency = oscFreq_i.at(osc)->get();
  for (std::size_t d = 0; d < oscSelect_i.size(); ++d) {
    if (asIndex(oscSelect_i[d]->get()) == osc) demodFreq_i.at(d)->setIfChanged(frequency);
  }
  // External reference k shows the frequency of oscillator k.
  if (osc < device.featureCount(FEATURE_EXTREFS)) extRefFreq_i.at(osc)->setIfChanged(frequency);
}

void OscillatorReferences::onDemodFreq(const std::string& path) {
  const std::size_t demod = extractIndexFromPathLevel(path, 2);
  const std::size_t osc = asIndex(oscSelect_i.at(demod)->get());
  if (osc >= oscFreq_i.size()) return warnOscillatorSelect(path);
  oscFreq_i[osc]->setIfChanged(demodFreq_i.at(demod)->get());
}

void OscillatorReferences::onExtRefFreq(const std::string& path) {
  const std::size_t extRef = extractIndexFromPathLevel(path, 2);
  if (extRef >= oscFreq_i.size()) return warnOscillatorSelect(path);
  oscFreq_i[extRef]->setIfChanged(extRefFreq_i.at(extRef)->get());
}

void OscillatorReferences::onOscSelect(const std::string& path) {
  const std::size_t demod = extractIndexFromPathLevel(path, 2);
  const std::size_t osc = asIndex(oscSelect_i.at(demod)->get());
  if (osc < oscFreq_i.size()) {
    demodFreq_i.at(demod)->setIfChanged(oscFreq_i[osc]->get());
  } else {
    warnOscillatorSelect(path);
  }
}

// ---- Reference oscillators and locks -----------------------------------------

void OscillatorReferences::updateRefOsc(const Device& device) {
  for (std::size_t i = 0; i < device.featureCount(FEATURE_FULLDEMODS); ++i) {
    if (i >= adcSelect_i.size()) {
      VQLOG(error) << "updateRefOsc Invalid index.";
      return;
    }
    const std::int64_t input = adcSelect_i[i]->get();
    std::size_t source = i;
    // Inputs 10 and 11 are external references 0 and 1: the reference is
    // the oscillator of the demodulator that reference uses.
    if (input == 10 || input == 11) source = device.extRefGetFeature(capability::extrefdemod, input - 10);
    if (source >= oscSelect_i.size()) {
      // The entry keeps what it showed.
      VQLOG(error) << "updateRefOsc Invalid index for oscSelect.";
      continue;
    }
    const std::int64_t osc = oscSelect_i[source]->get();
    refOsc_i.at(i)->setIfChanged(osc);
    refOscLabel_i.at(i)->setIfChanged(std::to_string(osc + 1));
  }
}

void OscillatorReferences::updateLocks(const Device& device, const BoolList& extRefLocked, const BoolList& pllLocked) {
  for (const auto& locked : oscLocked_i) locked->setIfChanged(false);
  for (std::size_t m = 0; m < device.featureCount(FEATURE_EXTREFS); ++m) {
    const std::size_t demod = device.extRefGetFeature(capability::extrefdemod, m);
    const std::size_t osc = asIndex(oscSelect_i.at(demod)->get());
    if (extRefLocked.at(m)->get()) oscLocked_i.at(osc)->setIfChanged(true);
  }
  for (std::size_t k = 0; k < device.featureCount(FEATURE_PLLS); ++k) {
    const std::size_t osc = asIndex(pllOscSelect_i.at(k)->get());
    if (pllLocked.at(k)->get()) oscLocked_i.at(osc)->setIfChanged(true);
  }
}

void OscillatorReferences::onDemodUsage(const std::string& path, const Device& device) {
  const std::size_t demod = extractIndexFromPathLevel(path, 2);
  if (demod >= device.featureCount(FEATURE_FULLDEMODS)) {
    VQLOG(error) << "Illegal demodulator index " << demod << ".";
    return;
  }
  if (!device.demodHasFeature(capability::extrefchannel, demod)) return;
  const std::size_t extRef = device.demodGetFeature(capability::extrefchannel, demod);
  if (extRef >= device.featureCount(FEATURE_EXTREFS)) {
    VQLOG(error) << "Illegal extref index " << extRef << ".";
    return;
  }
  extRefEnable_i.at(extRef)->setIfChanged((demodUsage_i.at(demod)->get() & 0x08) != 0);
}

// ---- External-reference source -------------------------------------------------

void OscillatorReferences::mirrorExtRefSource(const std::string& path) {
  const std::size_t extRef = extractIndexFromPathLevel(path, 2);
  const bool enabled = extRefEnable_i.at(extRef)->get();
  extRefSource_i.at(extRef)->setIfChanged(enabled ? extRefAdcSelect_i.at(extRef)->get() + 1 : 0);
}

void OscillatorReferences::onExtRefLocal(const std::string& path) {
  const std::size_t extRef = extractIndexFromPathLevel(path, 2);
  const std::int64_t source = extRefSource_i.at(extRef)->get();
  if (source == 0) {
    extRefEnable_i.at(extRef)->setIfChanged(false);
    return;
  }
  extRefEnable_i.at(extRef)->setIfChanged(true);
  extRefAdcSelect_i.at(extRef)->setIfChanged(source - 1);
}

// ---- Demodulator triggers ------------------------------------------------------

void DemodulatorTriggers::updateDemodTrigger(std::size_t demod) {
  const std::int64_t mode = triggerMode_i.at(demod)->get();
  const std::int64_t source = triggerSource_i.at(demod)->get();
  // Source and mode that are what the device's word reads as (they were just
  // read from it) send nothing: a word no pair describes would otherwise be
  // replaced by 0 merely by being shown.
  const std::int64_t current = trigger_i.at(demod)->get();
  if (sourceOfTriggerWord(current) == source && modeOfTriggerWord(current) == mode) return;
  const std::int64_t code = mode >= 0 && mode <= 5 ? kModeCodes[mode] : 0;
  const std::int64_t word = ((source & 1) != 0 ? code : 0) | ((source & 4) != 0 ? code << 2 : 0);
  trigger_i.at(demod)->setIfChanged(word);
}

void DemodulatorTriggers::onTrigger(const std::string& path) {
  const std::size_t demod = extractIndexFromPathLevel(path, 2);
  const std::int64_t word = trigger_i.at(demod)->get();
  triggerSource_i.at(demod)->setIfChanged(sourceOfTriggerWord(word));
  triggerMode_i.at(demod)->setIfChanged(modeOfTriggerWord(word));
}

void DemodulatorTriggers::onSourceLocal(const std::string& path, const DoubleList& rate) {
  const std::size_t demod = extractIndexFromPathLevel(path, 2);
  updateDemodTrigger(demod);
  if (triggerSource_i[demod]->get() == 0) {
    rate.at(demod)->setReadOnlyUI(false);
    triggerMode_i[demod]->setHiddenUI(true);
  } else {
    triggerMode_i[demod]->setHiddenUI(false);
  }
}

void DemodulatorTriggers::onModeLocal(const std::string& path, const DoubleList& rate) {
  const std::size_t demod = extractIndexFromPathLevel(path, 2);
  updateDemodTrigger(demod);
  if (triggerSource_i[demod]->get() == 0) return;
  const std::int64_t mode = triggerMode_i[demod]->get();
  // The rate stays editable in modes 0, 4 and 5 only.
  rate.at(demod)->setReadOnlyUI(!(mode == 0 || mode == 4 || mode == 5));
}

void DemodulatorTriggers::onOutputSource(const std::string& path) {
  const std::size_t channel = extractIndexFromPathLevel(path, 3);
  if (channel >= trigOutSource_i.size()) return;
  trigOutPulseWidth_i.at(channel)->setHiddenUI(trigOutSource_i[channel]->get() < 2);
}

}  // namespace detail
}  // namespace norvex
