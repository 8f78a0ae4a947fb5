#pragma once
// Which oscillators, demodulators, aux outputs and output amplitudes the
// feedback and modulation units of the device drive while they run, so that
// the page shows their controls read-only instead of fighting the loop. One
// lock per modulator, PID, PLL and external reference watches its unit's
// settings and keeps its kind's bit in the /local usage word of each
// resource it holds. The locks write nothing but usage words.

#include "Subscriber.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace norvex {

class SessionContext;

// Usage-word bits, one per kind of lock: two locks of one kind on the same
// resource share the bit.
constexpr std::int64_t kUsageModulator = 1;
constexpr std::int64_t kUsagePLL = 2;
constexpr std::int64_t kUsagePID = 4;
constexpr std::int64_t kUsageExtRef = 8;

namespace detail {

// One resource a lock can mark, and whether its bit is set there now.
struct UsageSlot {
  std::size_t index = 0;
  bool locked = false;
};

class ResourceLockBase : public SubscriberBase {
public:
  ResourceLockBase(SessionContext& context, std::int64_t usageBit, std::size_t index)
      : SubscriberBase(&context, "string"), usageBit_i(usageBit), index_i(index) {}
  void onPathChanged(const std::string&) override {}

protected:
  // Set (lock) or clear (release) this kind's bit for the slot's resource.
  // An index beyond the device's units, or a release of what was not
  // locked, does nothing; a word nothing is bound to is not written.
  void updateOscUsage(UsageSlot& slot, bool lock);
  void updateDemodUsage(UsageSlot& slot, bool lock);
  void updateAuxOutUsage(UsageSlot& slot, bool lock);
  // On every signal output s: locked where bit s of the mask is set.
  void updateAmplitudeUsage(UsageSlot& slot, bool lock, std::uint64_t sigoutMask);

  std::shared_ptr<LocalParameterInt> intParameter();
  std::shared_ptr<LocalParameterBool> boolParameter();
  // The device serial and this unit's index as path macros.
  std::string path(const std::string& pattern, std::size_t demod = 0) const;

  std::int64_t usageBit_i;
  std::size_t index_i;

private:
  void updateUsage(UsageSlot& slot, bool lock, std::size_t count, const char* pattern);
  // Whether the word was there to change.
  bool changeWord(const std::string& path, bool set);
};

class ResourceLockPID : public ResourceLockBase {
public:
  ResourceLockPID(SessionContext& context, std::size_t index);
  void init() override;
  void onChangeMode(const std::string& path);
  void onChangeOutput(const std::string& path);

private:
  UsageSlot oscSlot_i, demodSlot_i, auxOutSlot_i;
  std::shared_ptr<LocalParameterInt> mode_i, outputChannel_i, output_i;
};

class ResourceLockMod : public ResourceLockBase {
public:
  ResourceLockMod(SessionContext& context, std::size_t index);
  void init() override;
  void onChangeEnable(const std::string& path);
  void onChangeOutput(const std::string& path);
  void onChangeSb0Mode(const std::string& path);
  void onChangeSb1Mode(const std::string& path);
  void onChangeCarrierDemodSelect(const std::string& path);
  void onChangeSb0DemodSelect(const std::string& path);
  void onChangeSb1DemodSelect(const std::string& path);

private:
  // The demodulator `offset` after the modulator's carrier demodulator and
  // its amplitude, marked when `active`.
  void evaluate(UsageSlot& demodSlot, UsageSlot& amplitudeSlot, std::size_t offset, bool active);

  UsageSlot carrierDemodSlot_i, sb0DemodSlot_i, sb1DemodSlot_i;
  UsageSlot carrierAmplitudeSlot_i, sb0AmplitudeSlot_i, sb1AmplitudeSlot_i;
  std::shared_ptr<LocalParameterBool> enable_i;
  std::shared_ptr<LocalParameterInt> sb0Mode_i, sb1Mode_i, output_i;
  // Their changes only re-run the evaluations.
  std::shared_ptr<LocalParameterBool> carrierEnable_i, sb0Enable_i, sb1Enable_i;
};

class ResourceLockPll : public ResourceLockBase {
public:
  ResourceLockPll(SessionContext& context, std::size_t index);
  void init() override;
  void onChangeEnable(const std::string& path);
  void onChangeDemodSelect(const std::string& path);
  void onChangeOscSelect(const std::string& path);

private:
  UsageSlot oscSlot_i, demodSlot_i;
  std::shared_ptr<LocalParameterBool> enable_i;
  std::shared_ptr<LocalParameterInt> demodSelect_i, oscSelect_i;
};

class ResourceLockExtRef : public ResourceLockBase {
public:
  // VQAPIException for an external reference the device does not have.
  ResourceLockExtRef(SessionContext& context, std::size_t index);
  void init() override;
  void onChangeEnable(const std::string& path);
  void onChangeOscSelect(const std::string& path);

private:
  UsageSlot oscSlot_i, demodSlot_i;
  std::size_t demodIndex_i;
  std::shared_ptr<LocalParameterBool> enable_i;
  std::shared_ptr<LocalParameterInt> oscSelect_i;
};

}  // namespace detail
}  // namespace norvex
