/*
 * Keeps the fields of a modulation tab in step with the device nodes behind them. init() binds one
 * parameter per field or node, and many of these bindings name a handler that runs when the path
 * changes. A handler takes the modulator, oscillator or demodulator number out of the changed path
 * and derives the matching value: a shown filter value from a time constant, a local frequency
 * from the selected oscillator, a shown amplitude from the node the mode picks. Edits go the
 * opposite way through paired functions, so both directions of a pair must use the same rule.
 * Those edits are written with setIfChanged(), which lets a round trip end once the values agree.
 */
#include "detail/HTMLTabMod.hpp"

#include "DemodulatorFilter.hpp"
#include "Device.hpp"
#include "PathIndex.hpp"
#include "SessionContext.hpp"
#include "VQAPIException.hpp"

#include <initializer_list>

namespace norvex {
namespace impl {

namespace {

// Positions of the three parts in the per-part arrays of a modulator. They also serve as offsets:
// the demodulator of a part is the modulator's first demodulator plus this number, so the values
// must stay consecutive from 0.
constexpr std::size_t kCarrier = 0;
constexpr std::size_t kSideband0 = 1;
constexpr std::size_t kSideband1 = 2;
// Mode values compared with the device's mode node. Mode 0 has no constant but is treated
// separately in onChangeMode().
constexpr std::int64_t kModeFM = 1;
constexpr std::int64_t kModeFree = 2;
// Oscillator usage bits of a PLL and a PID (and the lowest bit): such an
// oscillator's frequency is theirs. An external reference alone (8) is not.
constexpr std::int64_t kUsageDrivesFrequency = 7;

// Both conversion directions build their filter here, so a shown value and the device value rest
// on the same order. An order of -1 cast directly would become 18446744073709551615; it is passed
// as 0 instead.
DemodulatorFilter filterOfOrder(std::int64_t order) {
  // A negative order must not wrap into a valid one.
  return DemodulatorFilter(order < 0 ? 0 : static_cast<std::uint64_t>(order));
}

}  // namespace

// Creates no parameters. The containers that the handlers index are filled in init().
HTMLTabMod::HTMLTabMod(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                       SessionContext* context)
    : HTMLDeviceTab("MOD", "HTMLTabMod", id, valueFormat, parentId, context) {}

HTMLTabMod::~HTMLTabMod() {
  // Reverse order of declaration, before the figure base unregisters ids.
  mods_i.clear();
  oscUsage_i.clear();
  oscFreq_i.clear();
  deviceDemodFreq_i.clear();
  phaseAuto_i.clear();
}

// Levels count from 0: in /dev/mods/3/mode the index 3 stands at level 2. Paths such as
// /local/oscs/3/oscusage have the same shape and are read with this function too.
std::size_t HTMLTabMod::deviceIndex(const std::string& path) { return extractIndexFromPathLevel(path, 2); }

// Paths under /local/$tab$ have the tab id as an extra level, so in /local/tab/mods/3/tcbw the
// index is at level 3. Level 2 would be the word "mods". A handler bound to such a path must use
// this function and not deviceIndex().
std::size_t HTMLTabMod::tabIndex(const std::string& path) { return extractIndexFromPathLevel(path, 3); }

// The oscillators are bound before the modulators because selectOscillator() checks a selection
// against the size of oscFreq_i and then reads the frequency and usage. The demodulator
// frequencies come last because their handler writes into fields of the modulators.
void HTMLTabMod::init() {
  using T = HTMLTabMod;
  const Device& device = context_i->device_i;
  pather_i.arg("device", device.deviceSerial());
  pather_i.arg("tab", id_i);
  // Expands a pattern with the arguments set at the time of the call. Each loop must therefore set
  // its own index argument before it asks for a path.
  const auto p = [this](const char* pattern) { return pather_i.str(pattern); };
  const std::size_t demods = device.featureCount(FEATURE_DEMODS);
  const std::size_t oscs = device.featureCount(FEATURE_OSCS);
  const std::size_t mods = device.featureCount(FEATURE_MODS);

  for (std::size_t d = 0; d < demods; ++d) {
    pather_i.arg("index", d);
    phaseAuto_i.emplace_back();
    bindPlain(phaseAuto_i.back(), p("/local/phase/$index$/auto"), false);
  }
  for (std::size_t o = 0; o < oscs; ++o) {
    pather_i.arg("osc", o);
    oscFreq_i.emplace_back();
    oscUsage_i.emplace_back();
    bindDouble<T>(oscFreq_i.back(), p("/$device$/oscs/$osc$/freq"), 10000.0, &T::onChangeDeviceFreq);
    // This local path has no tab level, so its handler reads the oscillator number with
    // deviceIndex().
    bindInt<T>(oscUsage_i.back(), p("/local/oscs/$osc$/oscusage"), 0, &T::onChangeOscUsage);
  }
  // Sized in full before the loop, so mods_i does not grow while u refers to one of its elements.
  mods_i.resize(mods);
  for (std::size_t m = 0; m < mods; ++m) {
    pather_i.arg("mod", m);
    Modulator& u = mods_i[m];
    // Bound in this order, so the handlers of a modulator first see its mode
    // and oscillator selections.
    bindInt<T>(u.mode, p("/$device$/mods/$mod$/mode"), 0, &T::onChangeMode);
    // The sideband modes have no handlers of their own. A change derives the shown amplitude of
    // the same sideband again.
    bindInt<T>(u.sidebandMode[0], p("/$device$/mods/$mod$/sidebands/0/mode"), 0, &T::onChangeDeviceAmplitude0);
    bindInt<T>(u.sidebandMode[1], p("/$device$/mods/$mod$/sidebands/1/mode"), 0, &T::onChangeDeviceAmplitude1);
    bindInt<T>(u.oscSelect[kCarrier], p("/$device$/mods/$mod$/carrier/oscselect"), 0, &T::onChangeOscCarrier);
    bindInt<T>(u.oscSelect[kSideband0], p("/$device$/mods/$mod$/sidebands/0/oscselect"), 0, &T::onChangeOscSb0);
    bindInt<T>(u.oscSelect[kSideband1], p("/$device$/mods/$mod$/sidebands/1/oscselect"), 0, &T::onChangeOscSb1);
    // Editable copies of oscillator frequencies. Their handlers find the oscillator through
    // oscSelect, which is bound above.
    bindDouble<T>(u.localFreq[kCarrier], p("/local/$tab$/mods/$mod$/carrierfreq"), 0.0, &T::onChangeCarrierLocalFreq);
    bindDouble<T>(u.localFreq[kSideband0], p("/local/$tab$/mods/$mod$/sideband0freq"), 0.0, &T::onChangeSb0LocalFreq);
    bindDouble<T>(u.localFreq[kSideband1], p("/local/$tab$/mods/$mod$/sideband1freq"), 0.0, &T::onChangeSb1LocalFreq);
    // No handler here: these fields only show what onChangeDeviceDemodFreq() copies into them.
    bindPlain(u.demodFreq[kCarrier], p("/local/$tab$/mods/$mod$/carrierdemodfreq"), 0.0);
    bindPlain(u.demodFreq[kSideband0], p("/local/$tab$/mods/$mod$/sideband0demodfreq"), 0.0);
    bindPlain(u.demodFreq[kSideband1], p("/local/$tab$/mods/$mod$/sideband1demodfreq"), 0.0);
    bindPlain(u.sb1Harmonic, p("/$device$/mods/$mod$/sidebands/1/harmonic"), 0);
    bindPlain(u.sb1PhaseShift, p("/$device$/mods/$mod$/sidebands/1/phaseshift"), 0.0);
    bindBool<T>(u.phaseZero[kCarrier], p("/local/$tab$/mods/$mod$/carrier/phasezero"), false,
                &T::onChangeCarrierLocalPhaseZero);
    bindBool<T>(u.phaseZero[kSideband0], p("/local/$tab$/mods/$mod$/sidebands/0/phasezero"), false,
                &T::onChangeSb0LocalPhaseZero);
    bindBool<T>(u.phaseZero[kSideband1], p("/local/$tab$/mods/$mod$/sidebands/1/phasezero"), false,
                &T::onChangeSb1LocalPhaseZero);
    bindPlain(u.sb1InputSelect, p("/$device$/mods/$mod$/sidebands/1/inputselect"), 0);
    // Selects what the shownFilter fields mean: 0 the time constant, 1 the noise equivalent
    // bandwidth, 2 the 3 dB bandwidth. It applies to all three parts of the modulator.
    bindInt<T>(u.tcbw, p("/local/$tab$/mods/$mod$/tcbw"), 0, &T::onChangeTcBwNEPSelect);
    bindDouble<T>(u.shownFilter[kCarrier], p("/local/$tab$/mods/$mod$/carrier/timeconstant"), 0.0,
                  &T::onChangeCarrierTcBwNEP);
    bindDouble<T>(u.shownFilter[kSideband0], p("/local/$tab$/mods/$mod$/sidebands/0/timeconstant"), 0.0,
                  &T::onChangeSb0TcBwNEP);
    bindDouble<T>(u.shownFilter[kSideband1], p("/local/$tab$/mods/$mod$/sidebands/1/timeconstant"), 0.0,
                  &T::onChangeSb1TcBwNEP);
    bindInt<T>(u.order[kCarrier], p("/$device$/mods/$mod$/carrier/order"), 0, &T::onChangeCarrierFilterOrder);
    bindInt<T>(u.order[kSideband0], p("/$device$/mods/$mod$/sidebands/0/order"), 0, &T::onChangeSb0FilterOrder);
    bindInt<T>(u.order[kSideband1], p("/$device$/mods/$mod$/sidebands/1/order"), 0, &T::onChangeSb1FilterOrder);
    bindDouble<T>(u.timeConstant[kCarrier], p("/$device$/mods/$mod$/carrier/timeconstant"), 0.0,
                  &T::onChangeCarrierTimeConstant);
    bindDouble<T>(u.timeConstant[kSideband0], p("/$device$/mods/$mod$/sidebands/0/timeconstant"), 0.0,
                  &T::onChangeSb0TimeConstant);
    bindDouble<T>(u.timeConstant[kSideband1], p("/$device$/mods/$mod$/sidebands/1/timeconstant"), 0.0,
                  &T::onChangeSb1TimeConstant);
    // In FM mode the first amplitude field shows the index, so a change of the index runs the same
    // handler as a change of the sideband 0 amplitude.
    bindDouble<T>(u.index, p("/$device$/mods/$mod$/index"), 0.0, &T::onChangeDeviceAmplitude0);
    bindPlain(u.sidebandLabel[0], p("/local/$tab$/mods/$mod$/sideband0label"), std::string());
    bindPlain(u.sidebandLabel[1], p("/local/$tab$/mods/$mod$/sideband1label"), std::string());
    bindDouble<T>(u.sidebandAmplitude[0], p("/$device$/mods/$mod$/sidebands/0/amplitude"), 0.0,
                  &T::onChangeDeviceAmplitude0);
    bindDouble<T>(u.sidebandAmplitude[1], p("/$device$/mods/$mod$/sidebands/1/amplitude"), 0.0,
                  &T::onChangeDeviceAmplitude1);
    bindDouble<T>(u.localAmplitude[0], p("/local/$tab$/mods/$mod$/sideband0ampl"), 0.0, &T::onChangeLocalAmplitude0);
    bindDouble<T>(u.localAmplitude[1], p("/local/$tab$/mods/$mod$/sideband1ampl"), 0.0, &T::onChangeLocalAmplitude1);
    bindPlain(u.sb1Enable, p("/$device$/mods/$mod$/sidebands/1/enable"), false);
    // Counterpart of the index: in FM mode the second amplitude field shows this deviation in
    // place of the sideband 1 amplitude.
    bindDouble<T>(u.freqDev, p("/$device$/mods/$mod$/freqdev"), 0.0, &T::onChangeDeviceAmplitude1);
    bindBool<T>(u.freqDevEnable, p("/$device$/mods/$mod$/freqdevenable"), false, &T::onChangeFreqDevEnable);
    bindPlain(u.freqDevEnableLabel, p("/local/$tab$/mods/$mod$/freqdevenablelabel"), std::string());
  }
  // A second pass over the demodulators, because the handler bound here fills the demodFreq fields
  // made in the modulator loop.
  for (std::size_t d = 0; d < demods; ++d) {
    pather_i.arg("index", d);
    deviceDemodFreq_i.emplace_back();
    bindDouble<T>(deviceDemodFreq_i.back(), p("/$device$/demods/$index$/freq"), 0.0, &T::onChangeDeviceDemodFreq);
  }
}

// ---- Filters

double HTMLTabMod::setLocalTcBwNEP(std::size_t modulator, double timeConstant, std::int64_t order) const {
  switch (mods_i.at(modulator).tcbw->get()) {
    case 0: return timeConstant;
    case 1: return filterOfOrder(order).tc2nebw(timeConstant);
    case 2: return filterOfOrder(order).tc2bw3dB(timeConstant);
    // The exception leaves showFilter() before its setIfChanged(), so the field keeps its previous
    // number instead of getting one in an unknown quantity.
    default: VQ_THROW(VQAPIException("Illegal tc/bw conversion setting."));
  }
}

// Inverse of setLocalTcBwNEP(), with the same selector values. A case added to one function needs
// its inverse in the other, or an edited value would not come back as it was typed.
double HTMLTabMod::setDeviceTc(std::size_t modulator, double value, std::int64_t order) const {
  switch (mods_i.at(modulator).tcbw->get()) {
    case 0: return value;
    case 1: return filterOfOrder(order).nebw2tc(value);
    case 2: return filterOfOrder(order).bw3dB2tc(value);
    default: VQ_THROW(VQAPIException("Illegal tc/bw conversion setting."));
  }
}

// Device to field: derives the shown value of one part from its time constant and order.
void HTMLTabMod::showFilter(std::size_t modulator, std::size_t part) {
  Modulator& u = mods_i.at(modulator);
  u.shownFilter[part]->setIfChanged(setLocalTcBwNEP(modulator, u.timeConstant[part]->get(), u.order[part]->get()));
}

// Field to device: the typed value is converted with the order the device holds at that moment.
// The time constant's own handler then leads back to showFilter().
void HTMLTabMod::writeFilter(std::size_t modulator, std::size_t part) {
  Modulator& u = mods_i.at(modulator);
  u.timeConstant[part]->setIfChanged(setDeviceTc(modulator, u.shownFilter[part]->get(), u.order[part]->get()));
}

// A new selector changes only how the filters are shown. If the updated fields run writeFilter(),
// it converts back with the new selector and arrives at the same time constant, apart from
// rounding.
void HTMLTabMod::onChangeTcBwNEPSelect(const std::string& path) {
  const std::size_t m = tabIndex(path);
  for (std::size_t part = 0; part < kParts; ++part) showFilter(m, part);
}

void HTMLTabMod::onChangeCarrierTcBwNEP(const std::string& path) { writeFilter(tabIndex(path), kCarrier); }
void HTMLTabMod::onChangeSb0TcBwNEP(const std::string& path) { writeFilter(tabIndex(path), kSideband0); }
void HTMLTabMod::onChangeSb1TcBwNEP(const std::string& path) { writeFilter(tabIndex(path), kSideband1); }
// A new order leaves the time constant alone and changes the shown bandwidth. With selector 0 the
// order has no influence on the shown value.
void HTMLTabMod::onChangeCarrierFilterOrder(const std::string& path) { showFilter(deviceIndex(path), kCarrier); }
void HTMLTabMod::onChangeSb0FilterOrder(const std::string& path) { showFilter(deviceIndex(path), kSideband0); }
void HTMLTabMod::onChangeSb1FilterOrder(const std::string& path) { showFilter(deviceIndex(path), kSideband1); }
void HTMLTabMod::onChangeCarrierTimeConstant(const std::string& path) { showFilter(deviceIndex(path), kCarrier); }
void HTMLTabMod::onChangeSb0TimeConstant(const std::string& path) { showFilter(deviceIndex(path), kSideband0); }
void HTMLTabMod::onChangeSb1TimeConstant(const std::string& path) { showFilter(deviceIndex(path), kSideband1); }

// ---- Oscillator frequencies

std::size_t HTMLTabMod::oscillatorOf(std::size_t modulator, std::size_t part) const {
  const std::int64_t selected = mods_i.at(modulator).oscSelect[part]->get();
  if (selected < 0 || static_cast<std::size_t>(selected) >= oscFreq_i.size()) {
    VQ_THROW(VQAPIException("Oscillator " + std::to_string(selected) + " selected by modulator " +
                            std::to_string(modulator) + " does not exist."));
  }
  return static_cast<std::size_t>(selected);
}

void HTMLTabMod::selectOscillator(std::size_t modulator, std::size_t part) {
  const std::size_t osc = oscillatorOf(modulator, part);
  mods_i[modulator].localFreq[part]->set(oscFreq_i[osc]->get());
  // The sideband fields never follow the oscillator's usage.
  if (part == kCarrier) updateCarrierFreqReadOnly(modulator, osc);
}

void HTMLTabMod::onChangeOscCarrier(const std::string& path) { selectOscillator(deviceIndex(path), kCarrier); }
void HTMLTabMod::onChangeOscSb0(const std::string& path) { selectOscillator(deviceIndex(path), kSideband0); }
void HTMLTabMod::onChangeOscSb1(const std::string& path) { selectOscillator(deviceIndex(path), kSideband1); }

// Several parts of several modulators may select the same oscillator, so every field is compared
// and each match gets the new frequency. An invalid selection simply matches nothing here, whereas
// oscillatorOf() would throw.
void HTMLTabMod::onChangeDeviceFreq(const std::string& path) {
  const std::size_t osc = deviceIndex(path);
  const double freq = oscFreq_i.at(osc)->get();
  for (std::size_t part = 0; part < kParts; ++part) {
    for (Modulator& u : mods_i) {
      if (u.oscSelect[part]->get() == static_cast<std::int64_t>(osc)) u.localFreq[part]->set(freq);
    }
  }
}

// A frequency typed for a part belongs to the oscillator, so it changes every part that selects
// it. onChangeDeviceFreq() then carries the new value to those other fields.
void HTMLTabMod::editFrequency(std::size_t modulator, std::size_t part) {
  const std::size_t osc = oscillatorOf(modulator, part);
  oscFreq_i[osc]->setIfChanged(mods_i[modulator].localFreq[part]->get());
}

void HTMLTabMod::onChangeCarrierLocalFreq(const std::string& path) { editFrequency(tabIndex(path), kCarrier); }
void HTMLTabMod::onChangeSb0LocalFreq(const std::string& path) { editFrequency(tabIndex(path), kSideband0); }
void HTMLTabMod::onChangeSb1LocalFreq(const std::string& path) { editFrequency(tabIndex(path), kSideband1); }

// Looks at carrier selections only, in line with selectOscillator().
void HTMLTabMod::onChangeOscUsage(const std::string& path) {
  const std::size_t osc = deviceIndex(path);
  for (std::size_t m = 0; m < mods_i.size(); ++m) {
    if (mods_i[m].oscSelect[kCarrier]->get() == static_cast<std::int64_t>(osc)) updateCarrierFreqReadOnly(m, osc);
  }
}

void HTMLTabMod::updateCarrierFreqReadOnly(std::size_t modulator, std::size_t oscillator) {
  // A usage of 8 gives 8 & 7 = 0 and the field stays editable; a usage of 9 gives 1 and the field
  // becomes read-only.
  const bool readOnly = (oscUsage_i.at(oscillator)->get() & kUsageDrivesFrequency) != 0;
  // The carrier field's parameter is bound to exactly the carrier frequency
  // path; publishing through it reaches every page object on that path and
  // logs a path nobody subscribes.
  mods_i.at(modulator).localFreq[kCarrier]->setReadOnlyUI(readOnly);
}

// ---- Demodulators

std::size_t HTMLTabMod::firstDemodulator(std::size_t modulator) const {
  return context_i->device_i.modGetFeature(capability::moddemod, modulator);
}

// If a modulator's first demodulator is 3, a change of demodulator 4 matches part 1 and updates
// the sideband 0 field. A demodulator that belongs to no modulator changes nothing.
void HTMLTabMod::onChangeDeviceDemodFreq(const std::string& path) {
  const std::size_t demod = deviceIndex(path);
  const double freq = deviceDemodFreq_i.at(demod)->get();
  for (std::size_t m = 0; m < mods_i.size(); ++m) {
    for (std::size_t part = 0; part < kParts; ++part) {
      if (demod == firstDemodulator(m) + part) mods_i[m].demodFreq[part]->setIfChanged(freq);
    }
  }
}

// Acts on a press of a phase button: sets the automatic phase flag of the part's demodulator, then
// releases the button.
void HTMLTabMod::zeroPhase(std::size_t modulator, std::size_t part) {
  Modulator& u = mods_i.at(modulator);
  // The release at the end changes the same parameter and can lead here again. That second call
  // must do nothing.
  if (!u.phaseZero[part]->get()) return;
  const std::size_t demod = firstDemodulator(modulator) + part;
  // phaseAuto_i has one entry per demodulator, so this test guards the plain [] below.
  if (demod >= phaseAuto_i.size()) {
    VQ_THROW(VQAPIException("Demodulator " + std::to_string(demod) + " of modulator " + std::to_string(modulator) +
                            " out of range."));
  }
  phaseAuto_i[demod]->set(true);
  u.phaseZero[part]->set(false);
}

void HTMLTabMod::onChangeCarrierLocalPhaseZero(const std::string& path) { zeroPhase(tabIndex(path), kCarrier); }
void HTMLTabMod::onChangeSb0LocalPhaseZero(const std::string& path) { zeroPhase(tabIndex(path), kSideband0); }
void HTMLTabMod::onChangeSb1LocalPhaseZero(const std::string& path) { zeroPhase(tabIndex(path), kSideband1); }

// ---- Amplitudes and mode

void HTMLTabMod::onChangeDeviceAmplitude0(const std::string& path) {
  Modulator& u = mods_i.at(deviceIndex(path));
  u.localAmplitude[0]->setIfChanged(u.mode->get() == kModeFM ? u.index->get() : u.sidebandAmplitude[0]->get());
}

void HTMLTabMod::onChangeDeviceAmplitude1(const std::string& path) {
  Modulator& u = mods_i.at(deviceIndex(path));
  u.localAmplitude[1]->setIfChanged(u.mode->get() == kModeFM ? u.freqDev->get() : u.sidebandAmplitude[1]->get());
}

// The mode decides which node takes the typed number; the other node keeps its value.
void HTMLTabMod::onChangeLocalAmplitude0(const std::string& path) {
  Modulator& u = mods_i.at(tabIndex(path));
  const double value = u.localAmplitude[0]->get();
  if (u.mode->get() == kModeFM) {
    u.index->setIfChanged(value);
  } else {
    u.sidebandAmplitude[0]->setIfChanged(value);
  }
}

void HTMLTabMod::onChangeLocalAmplitude1(const std::string& path) {
  Modulator& u = mods_i.at(tabIndex(path));
  const double value = u.localAmplitude[1]->get();
  if (u.mode->get() == kModeFM) {
    u.freqDev->setIfChanged(value);
  } else {
    u.sidebandAmplitude[1]->setIfChanged(value);
  }
}

// Applies a mode to the page: which controls are locked, which are hidden, and what the two
// amplitude fields are called.
void HTMLTabMod::onChangeMode(const std::string& path) {
  const std::size_t m = deviceIndex(path);
  Modulator& u = mods_i.at(m);
  const std::int64_t mode = u.mode->get();
  // The controls hold different value types, so the loop below goes through pointers to their
  // common base. Ownership stays with the modulator.
  const bool readOnly = mode != kModeFree;
  // The sideband-1 controls are free only in mode 2.
  for (LocalParameterBase* control : std::initializer_list<LocalParameterBase*>{
           u.sidebandMode[0].get(), u.sidebandMode[1].get(), u.oscSelect[kSideband1].get(), u.sb1Harmonic.get(),
           u.sb1Enable.get(), u.localFreq[kSideband1].get(), u.sb1PhaseShift.get(), u.phaseZero[kSideband1].get(),
           u.sb1InputSelect.get(), u.order[kSideband1].get(), u.shownFilter[kSideband1].get()}) {
    control->setReadOnlyUI(readOnly);
  }
  u.freqDevEnable->setHiddenUI(mode != kModeFM);
  // The caption is a separate field, so it is emptied along with the hiding of its control.
  u.freqDevEnableLabel->setIfChanged(mode == kModeFM ? "Enable FM Peak Mode" : "");
  // These defaults stay for mode 2 and for a mode not handled below. Mode 0 replaces both and mode
  // 1 gives each its own text.
  const char* label0 = "Amplitude (V)";
  const char* label1 = "Amplitude (V)";
  if (mode == 0) {
    label0 = label1 = "Modulation (V)";
  } else if (mode == kModeFM) {
    label0 = "Index";
    label1 = "Peak Dev (Hz)";
  }
  u.sidebandLabel[0]->setIfChanged(label0);
  u.sidebandLabel[1]->setIfChanged(label1);
  // Access to the amplitude fields depends on the FM peak switch as well as on the mode, so the
  // rule is shared with onChangeFreqDevEnable().
  updateAmplitudeReadOnly(m);
}

void HTMLTabMod::onChangeFreqDevEnable(const std::string& path) { updateAmplitudeReadOnly(deviceIndex(path)); }

// Decides which amplitude fields can be edited. The starting values cover mode 0: the first is
// open, the second locked.
void HTMLTabMod::updateAmplitudeReadOnly(std::size_t modulator) {
  Modulator& u = mods_i.at(modulator);
  const std::int64_t mode = u.mode->get();
  bool readOnly0 = false;
  bool readOnly1 = true;
  if (mode == kModeFM) {
    // In FM exactly one field is open: with the switch on it is the peak deviation, with it off
    // the index.
    readOnly0 = u.freqDevEnable->get();
    readOnly1 = !readOnly0;
  } else if (mode == kModeFree) {
    readOnly1 = false;
  }
  u.localAmplitude[0]->setReadOnlyUI(readOnly0);
  u.localAmplitude[1]->setReadOnlyUI(readOnly1);
}

}  // namespace impl
}  // namespace norvex
