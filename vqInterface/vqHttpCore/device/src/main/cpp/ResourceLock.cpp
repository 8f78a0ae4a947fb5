#include "ResourceLock.hpp"

#include "Device.hpp"
#include "PathSubscription.hpp"
#include "Pather.hpp"
#include "SessionContext.hpp"

#include <algorithm>

namespace norvex {
namespace detail {

namespace {

// A selector value as a resource index: a negative one is no resource and
// becomes an index beyond every unit count.
std::size_t resourceIndex(std::int64_t value) { return static_cast<std::size_t>(value); }

}  // namespace

// ---- Usage words ------------------------------------------------------------

std::shared_ptr<LocalParameterInt> ResourceLockBase::intParameter() {
  return std::make_shared<LocalParameterInt>(context_i, 0);
}

std::shared_ptr<LocalParameterBool> ResourceLockBase::boolParameter() {
  return std::make_shared<LocalParameterBool>(context_i, false);
}

std::string ResourceLockBase::path(const std::string& pattern, std::size_t demod) const {
  Pather pather("device", context_i->device_i.deviceSerial());
  pather.arg("index", index_i);
  pather.arg("demod", demod);
  return pather.str(pattern);
}

bool ResourceLockBase::changeWord(const std::string& path, bool set) {
  HTMLPathSubscription& registry = context_i->paths_i;
  const SubscriptionHandlerPtr handler = registry.findHandler(path);
  if (!handler) return false;
  const auto& bound = handler->subscribers();
  if (std::none_of(bound.begin(), bound.end(), [](const std::weak_ptr<SubscriberBase>& s) { return !s.expired(); })) {
    return false;
  }
  const std::int64_t word = registry.getInt(path);
  registry.set(path, set ? (word | usageBit_i) : (word & ~usageBit_i));
  return true;
}

void ResourceLockBase::updateUsage(UsageSlot& slot, bool lock, std::size_t count, const char* pattern) {
  if (slot.index >= count) return;
  // Nothing held, nothing to free: no write on every change of a setting.
  if (!slot.locked && !lock) return;
  Pather pather("device", context_i->device_i.deviceSerial());
  pather.arg("index", slot.index);
  changeWord(pather.str(pattern), lock);
  slot.locked = lock;
}

void ResourceLockBase::updateOscUsage(UsageSlot& slot, bool lock) {
  updateUsage(slot, lock, context_i->device_i.featureCount(FEATURE_OSCS), "/local/oscs/$index$/oscusage");
}

void ResourceLockBase::updateDemodUsage(UsageSlot& slot, bool lock) {
  updateUsage(slot, lock, context_i->device_i.featureCount(FEATURE_DEMODS), "/local/demods/$index$/demodusage");
}

void ResourceLockBase::updateAuxOutUsage(UsageSlot& slot, bool lock) {
  updateUsage(slot, lock, context_i->device_i.featureCount(FEATURE_AUXOUTS), "/local/auxout/$index$/auxoutusage");
}

void ResourceLockBase::updateAmplitudeUsage(UsageSlot& slot, bool lock, std::uint64_t sigoutMask) {
  const Device& device = context_i->device_i;
  if (slot.index >= device.featureCount(FEATURE_AMPLITUDES)) return;
  if (!slot.locked && !lock) return;
  Pather pather("device", device.deviceSerial());
  pather.arg("index", slot.index);
  const std::size_t sigouts = device.featureCount(FEATURE_SIGOUTS);
  for (std::size_t s = 0; s < sigouts; ++s) {
    pather.arg("sigout", s);
    const bool selected = s < 64 && ((sigoutMask >> s) & 1u) != 0;
    changeWord(pather.str("/local/$device$/sigouts/$sigout$/amplitudeusage/$index$"), lock && selected);
  }
  slot.locked = lock;
}

// ---- PID --------------------------------------------------------------------

ResourceLockPID::ResourceLockPID(SessionContext& context, std::size_t index)
    : ResourceLockBase(context, kUsagePID, index),
      mode_i(intParameter()),
      outputChannel_i(intParameter()),
      output_i(intParameter()) {}

void ResourceLockPID::init() {
  subscribe(mode_i, path("/$device$/pids/$index$/mode"), &ResourceLockPID::onChangeMode);
  subscribe(outputChannel_i, path("/$device$/pids/$index$/outputchannel"), &ResourceLockPID::onChangeOutput);
  subscribe(output_i, path("/$device$/pids/$index$/output"), &ResourceLockPID::onChangeOutput);
}

void ResourceLockPID::onChangeMode(const std::string& path) { onChangeOutput(path); }

void ResourceLockPID::onChangeOutput(const std::string&) {
  // Every lock is let go first and the one in use taken again: an output
  // moved to another unit frees the one it left.
  updateOscUsage(oscSlot_i, false);
  updateDemodUsage(demodSlot_i, false);
  updateAuxOutUsage(auxOutSlot_i, false);
  if (mode_i->get() != 1) return;
  const std::size_t channel = resourceIndex(outputChannel_i->get());
  switch (output_i->get()) {
    case 2:
      oscSlot_i.index = channel;
      updateOscUsage(oscSlot_i, true);
      break;
    case 3:
      demodSlot_i.index = channel;
      updateDemodUsage(demodSlot_i, true);
      break;
    case 5:
      auxOutSlot_i.index = channel;
      updateAuxOutUsage(auxOutSlot_i, true);
      break;
    default: break;
  }
}

// ---- Modulator ----------------------------------------------------------------

ResourceLockMod::ResourceLockMod(SessionContext& context, std::size_t index)
    : ResourceLockBase(context, kUsageModulator, index),
      enable_i(boolParameter()),
      sb0Mode_i(intParameter()),
      sb1Mode_i(intParameter()),
      output_i(intParameter()),
      carrierEnable_i(boolParameter()),
      sb0Enable_i(boolParameter()),
      sb1Enable_i(boolParameter()) {}

void ResourceLockMod::init() {
  subscribe(enable_i, path("/$device$/mods/$index$/enable"), &ResourceLockMod::onChangeEnable);
  subscribe(sb0Mode_i, path("/$device$/mods/$index$/sidebands/0/mode"), &ResourceLockMod::onChangeSb0Mode);
  subscribe(sb1Mode_i, path("/$device$/mods/$index$/sidebands/1/mode"), &ResourceLockMod::onChangeSb1Mode);
  subscribe(output_i, path("/$device$/mods/$index$/output"), &ResourceLockMod::onChangeOutput);
  subscribe(carrierEnable_i, path("/$device$/mods/$index$/carrier/enable"),
            &ResourceLockMod::onChangeCarrierDemodSelect);
  subscribe(sb0Enable_i, path("/$device$/mods/$index$/sidebands/0/enable"), &ResourceLockMod::onChangeSb0DemodSelect);
  subscribe(sb1Enable_i, path("/$device$/mods/$index$/sidebands/1/enable"), &ResourceLockMod::onChangeSb1DemodSelect);
}

void ResourceLockMod::evaluate(UsageSlot& demodSlot, UsageSlot& amplitudeSlot, std::size_t offset, bool active) {
  updateDemodUsage(demodSlot, false);
  updateAmplitudeUsage(amplitudeSlot, false, 0);
  // Throws for a modulator the device does not describe; released stays.
  const std::size_t demod = context_i->device_i.modGetFeature(capability::moddemod, index_i) + offset;
  demodSlot.index = demod;
  amplitudeSlot.index = demod;
  if (!active) return;
  updateDemodUsage(demodSlot, true);
  updateAmplitudeUsage(amplitudeSlot, true, static_cast<std::uint64_t>(output_i->get()));
}

void ResourceLockMod::onChangeCarrierDemodSelect(const std::string&) {
  evaluate(carrierDemodSlot_i, carrierAmplitudeSlot_i, 0, enable_i->get());
}

void ResourceLockMod::onChangeSb0DemodSelect(const std::string&) {
  evaluate(sb0DemodSlot_i, sb0AmplitudeSlot_i, 1, enable_i->get() && sb0Mode_i->get() != 0);
}

void ResourceLockMod::onChangeSb1DemodSelect(const std::string&) {
  evaluate(sb1DemodSlot_i, sb1AmplitudeSlot_i, 2, enable_i->get() && sb1Mode_i->get() != 0);
}

void ResourceLockMod::onChangeEnable(const std::string& path) {
  onChangeCarrierDemodSelect(path);
  onChangeSb0DemodSelect(path);
  onChangeSb1DemodSelect(path);
}

void ResourceLockMod::onChangeOutput(const std::string& path) { onChangeEnable(path); }

void ResourceLockMod::onChangeSb0Mode(const std::string& path) { onChangeSb0DemodSelect(path); }

void ResourceLockMod::onChangeSb1Mode(const std::string& path) { onChangeSb1DemodSelect(path); }

// ---- PLL --------------------------------------------------------------------

ResourceLockPll::ResourceLockPll(SessionContext& context, std::size_t index)
    : ResourceLockBase(context, kUsagePLL, index),
      enable_i(boolParameter()),
      demodSelect_i(intParameter()),
      oscSelect_i(intParameter()) {}

void ResourceLockPll::init() {
  subscribe(enable_i, path("/$device$/plls/$index$/enable"), &ResourceLockPll::onChangeEnable);
  subscribe(demodSelect_i, path("/$device$/plls/$index$/demodselect"), &ResourceLockPll::onChangeDemodSelect);
  subscribe(oscSelect_i, path("/$device$/plls/$index$/oscselect"), &ResourceLockPll::onChangeOscSelect);
}

void ResourceLockPll::onChangeDemodSelect(const std::string&) {
  updateDemodUsage(demodSlot_i, false);
  demodSlot_i.index = resourceIndex(demodSelect_i->get());
  if (enable_i->get()) updateDemodUsage(demodSlot_i, true);
}

void ResourceLockPll::onChangeOscSelect(const std::string&) {
  updateOscUsage(oscSlot_i, false);
  oscSlot_i.index = resourceIndex(oscSelect_i->get());
  if (enable_i->get()) updateOscUsage(oscSlot_i, true);
}

void ResourceLockPll::onChangeEnable(const std::string& path) {
  onChangeDemodSelect(path);
  onChangeOscSelect(path);
}

// ---- External reference -------------------------------------------------------

ResourceLockExtRef::ResourceLockExtRef(SessionContext& context, std::size_t index)
    : ResourceLockBase(context, kUsageExtRef, index),
      demodIndex_i(context.device_i.extRefGetFeature(capability::extrefdemod, index)),
      enable_i(boolParameter()),
      oscSelect_i(intParameter()) {}

void ResourceLockExtRef::init() {
  subscribe(enable_i, path("/$device$/extrefs/$index$/enable"), &ResourceLockExtRef::onChangeEnable);
  subscribe(oscSelect_i, path("/$device$/demods/$demod$/oscselect", demodIndex_i),
            &ResourceLockExtRef::onChangeOscSelect);
}

void ResourceLockExtRef::onChangeEnable(const std::string& path) {
  updateDemodUsage(demodSlot_i, false);
  demodSlot_i.index = demodIndex_i;
  if (enable_i->get()) updateDemodUsage(demodSlot_i, true);
  onChangeOscSelect(path);
}

void ResourceLockExtRef::onChangeOscSelect(const std::string&) {
  updateOscUsage(oscSlot_i, false);
  oscSlot_i.index = resourceIndex(oscSelect_i->get());
  if (enable_i->get()) updateOscUsage(oscSlot_i, true);
}

}  // namespace detail
}  // namespace norvex
