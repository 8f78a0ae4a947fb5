/*
 * Drives the block diagram of a single demodulator: its input, oscillator, modulator role and
 * signal outputs. init fills lists whose positions are the device's unit numbers, and the handlers
 * take such a number from the changed path or from a select value to find their entry. onResize
 * starts from wide columns and narrows some of them until the diagram fits, swapping drawings for
 * compact boxes. The shown oscillator frequency is tied in both directions to the oscillator that
 * oscSelect_i names.
 */
#include "detail/HTMLTabGraphLockin.hpp"

#include "Device.hpp"
#include "PathIndex.hpp"
#include "Pather.hpp"
#include "ResourceLock.hpp"
#include "SessionContext.hpp"
#include "VQLogger.hpp"

namespace norvex {
namespace impl {

namespace {

// Usage bits that make the frequency field read-only in onChangeGOscUsage.
constexpr std::int64_t kLoopBits = kUsagePLL | kUsagePID | kUsageExtRef;

// Column 6 is the one column whose wide width depends on the device family. The wide widths
// together give 1301 for kFamilyWX, 1176 for kFamilyKT7 and 1211 for the others.
std::int64_t wideColumn6(std::uint64_t family) {
  if (family == kFamilyWX) return 396;
  if (family == kFamilyKT7) return 271;
  return 306;
}

}  // namespace

HTMLTabGraphLockin::HTMLTabGraphLockin(const std::string& id, const std::string& valueFormat,
                                       const std::string& parentId, SessionContext* context, const ConfigRule& rule)
    : HTMLDeviceTab("Lockin", "HTMLTabGraphLockin", id, valueFormat, parentId, context), configRule_i(rule) {}

HTMLTabGraphLockin::~HTMLTabGraphLockin() = default;

// Makes a parameter without a value of interest; it exists so that setHiddenUI can show or hide
// the page element at its path.
HTMLTabGraphLockin::Proxy HTMLTabGraphLockin::proxy(const std::string& path) {
  Proxy made = std::make_shared<LocalCallbackProxy>(context_i);
  subscribe(made, path, LocalCallback());
  return made;
}

std::shared_ptr<LocalParameterInt> HTMLTabGraphLockin::plainInt(const std::string& path, std::int64_t value) {
  auto made = std::make_shared<LocalParameterInt>(context_i, value);
  subscribe(made, path, LocalCallback());
  return made;
}

std::shared_ptr<LocalParameterBool> HTMLTabGraphLockin::plainBool(const std::string& path, bool value) {
  auto made = std::make_shared<LocalParameterBool>(context_i, value);
  subscribe(made, path, LocalCallback());
  return made;
}

void HTMLTabGraphLockin::init() {
  const Device& device = context_i->device_i;
  // Each pair is the narrow and the wide width. Only columns 0, 6 and 7 differ between the two,
  // and these are the ones onResize tries to narrow.
  columns_i = {
      {215, 345}, {80, 80}, {190, 190}, {20, 20}, {195, 195}, {20, 20}, {210, wideColumn6(device.familyCode())},
      {0, 55}};
  using T = HTMLTabGraphLockin;
  SessionContext* c = context_i;
  Pather p("device", device.deviceSerial());
  p.arg("tab", id_i);
  p.arg("index", index_i);
  bindInt<T>(adcSelect_i, p.str("/$device$/demods/$index$/adcselect"), 0, &T::onChangeAdcSelect);
  bindInt<T>(oscSelect_i, p.str("/$device$/demods/$index$/oscselect"), 0, &T::onChangeOscSelect);
  for (std::size_t i = 0; i < device.featureCount(FEATURE_OSCS); ++i) {
    p.arg("osc", i);
    bindInto(c, *this, oscFrequency_i, p.str("/$device$/oscs/$osc$/freq"), &T::onChangeOscSelectFreq, 0.0);
    bindInto(c, *this, oscUsage_i, p.str("/local/oscs/$osc$/oscusage"), &T::onChangeOscUsage, 0);
  }
  bindDouble<T>(demodOscFrequency_i, p.str("/local/$tab$/$index$/oscfreq"), 0.0, &T::onChangeDemodOscFreq);
  bindInt<T>(gOscUsage_i, p.str("/local/oscs/$index$/goscusage"), 0, &T::onChangeGOscUsage);
  refBox_i = proxy(p.str("/local/$tab$/block/ref/box"));
  refDiagram_i = proxy(p.str("/local/$tab$/block/ref/diagram"));
  // The rule supplies path patterns keyed by input number. The same key is looked up later with
  // the value of adcSelect_i, once for the narrow and once for the wide layout.
  for (const auto& kase : configRule_i.getUIBlock("sigin").narrowCases)
    narrowCases_i[kase.first] = proxy(p.str(kase.second));
  for (const auto& kase : configRule_i.getUIBlock("sigin").otherCases)
    wideCases_i[kase.first] = proxy(p.str(kase.second));
  transferBox_i = proxy(p.str("/local/$tab$/block/transfer/box"));
  sigoutBox_i = proxy(p.str("/local/$tab$/block/sigout/box"));
  sigoutDiagram_i = proxy(p.str("/local/$tab$/block/sigout/diagram"));
  auxBox_i = proxy(p.str("/local/$tab$/block/aux/box"));
  auxDiagram_i = proxy(p.str("/local/$tab$/block/aux/diagram"));
  bindInt<T>(mode_i, "/local/glockin/mode", 0, &T::onChangeMode);
  // Must have an entry per column before the layout code runs: onChangeAdcSelect reads entry 0
  // with at(), which throws on an empty list.
  narrowed_i.assign(columns_i.size(), false);
  for (std::size_t i = 0; i < columns_i.size(); ++i) {
    p.arg("col", i);
    columnWidth_i.push_back(plainInt(p.str("/local/$tab$/col/$col$/width"), columns_i[i].wide));
  }
  totalWidth_i = plainInt(p.str("/local/$tab$/totalwidth"), width());
  for (std::size_t m = 0; m < device.featureCount(FEATURE_MODS); ++m) {
    p.arg("mod", m);
    // The harmonic belongs to the modulator's carrier demodulator, not to the modulator, so its
    // path needs that demodulator's number.
    p.arg("carrier", device.modGetFeature(capability::moddemod, m));
    // The enable switch and both sideband modes share one handler, because the sign shown in the
    // diagram depends on all three.
    bindInto(c, *this, modEnable_i, p.str("/$device$/mods/$mod$/enable"), &T::onChangeModEnable, false);
    bindInto(c, *this, modCarrierOscSelect_i, p.str("/$device$/mods/$mod$/carrier/oscselect"),
             &T::onChangeModCarrierOscSel, 0);
    bindInto(c, *this, sideband0Mode_i, p.str("/$device$/mods/$mod$/sidebands/0/mode"), &T::onChangeModEnable, 0);
    bindInto(c, *this, sideband1Mode_i, p.str("/$device$/mods/$mod$/sidebands/1/mode"), &T::onChangeModEnable, 0);
    bindInto(c, *this, carrierHarmonic_i, p.str("/$device$/demods/$carrier$/harmonic"), &T::onChangeCarrierFreq, 0);
  }
  carrierFrequency_i = std::make_shared<LocalParameterDouble>(c, 0.0);
  subscribe(carrierFrequency_i, p.str("/local/$tab$/mods/carrierfreq"), LocalCallback());
  modShow_i = proxy(p.str("/local/$tab$/mods/show"));
  modAdd_i = proxy(p.str("/local/$tab$/mods/add"));
  modSub_i = proxy(p.str("/local/$tab$/mods/sub"));
  const bool differential = device.hasHardwareFeature(kHardwareFeatureDiffOut);
  const bool adds = device.familyCode() == kFamilyKT7 || device.familyCode() == kFamilyWX;
  for (std::size_t s = 0; s < device.featureCount(FEATURE_SIGOUTS); ++s) {
    p.arg("sigout", s);
    // The two difference lists are filled only with this hardware feature. onChangeSigoutEnable
    // tests the same feature before it indexes them, so both conditions have to stay alike.
    if (differential) {
      bindInto(c, *this, sigoutDiff_i, p.str("/$device$/sigouts/$sigout$/diff"), &T::onChangeSigoutEnable, false);
      bindInto(c, *this, diffSwitch_i, p.str("/local/$tab$/$sigout$/diffswitch"), &T::onChangeSigoutEnable, false);
    }
    bindInto(c, *this, sigoutOn_i, p.str("/$device$/sigouts/$sigout$/on"), &T::onChangeSigoutEnable, false);
    if (adds) {
      bindInto(c, *this, sigoutAdd_i, p.str("/$device$/sigouts/$sigout$/add"), &T::onChangeSigoutAdd, false);
      sigoutAddShown_i.push_back(plainBool(p.str("/local/$tab$/sigouts/$sigout$/add"), false));
    }
  }
}

// Narrows one column if the mode asks for it and tells whether it did. Mode 0 narrows only while
// the tab is smaller than the total, mode 1 never and mode 2 always; an unknown mode is logged and
// leaves the column wide.
bool HTMLTabGraphLockin::checkAdjustColWidth(std::int64_t& total, std::size_t column) {
  switch (mode_i->get()) {
    case 0:
      if (static_cast<std::uint64_t>(width()) >= static_cast<std::uint64_t>(total)) return false;
      break;
    case 1: return false;
    case 2: break;
    default: VQLOG(warning) << "Undefined mode in checkAdjustColWidth on HTMLTabGraphLockin"; return false;
  }
  // The difference is negative, so the caller's total shrinks and the next call decides on the new
  // sum. Column 0 takes off 215 - 345 = -130.
  total += columns_i[column].narrow - columns_i[column].wide;
  columnWidth_i[column]->setIfChanged(columns_i[column].narrow);
  narrowed_i[column] = true;
  return true;
}

// The arguments are unused, since the size comes from width(). In mode 0 with wide widths of 1211
// and a tab of 1100, column 7 brings the total to 1156 and column 6 to 1060, which fits, so column
// 0 stays wide.
void HTMLTabGraphLockin::onResize(std::int64_t, std::int64_t) {
  std::int64_t total = 0;
  // Starting from all columns wide lets a tab that has grown get its drawings back.
  for (std::size_t i = 0; i < columns_i.size(); ++i) {
    total += columns_i[i].wide;
    columnWidth_i[i]->setIfChanged(columns_i[i].wide);
    narrowed_i[i] = false;
  }
  checkAdjustColWidth(total, 7);
  // One result decides for both the signal output and the auxiliary output, which therefore switch
  // between box and diagram together.
  const bool boxes = checkAdjustColWidth(total, 6);
  sigoutBox_i->setHiddenUI(!boxes);
  sigoutDiagram_i->setHiddenUI(boxes);
  auxBox_i->setHiddenUI(!boxes);
  auxDiagram_i->setHiddenUI(boxes);
  const bool narrowReference = checkAdjustColWidth(total, 0);
  refBox_i->setHiddenUI(!narrowReference);
  refDiagram_i->setHiddenUI(narrowReference);
  showCases(narrowReference);
  totalWidth_i->setIfChanged(total);
}

// Hides the cases of both layouts first, so that none is left over from the former input or width.
// An input without a case in the wanted layout shows nothing.
void HTMLTabGraphLockin::showCases(bool narrow) {
  for (const auto& kase : narrowCases_i) kase.second->setHiddenUI(true);
  for (const auto& kase : wideCases_i) kase.second->setHiddenUI(true);
  const Cases& shown = narrow ? narrowCases_i : wideCases_i;
  const auto found = shown.find(static_cast<std::int32_t>(adcSelect_i->get()));
  if (found != shown.end()) found->second->setHiddenUI(false);
}

// The input does not affect the column widths, so the layout decision stored by onResize is
// reused.
void HTMLTabGraphLockin::onChangeAdcSelect(const std::string&) { showCases(narrowed_i.at(0)); }

void HTMLTabGraphLockin::onChangeOscSelectFreq(const std::string& path) {
  // Reads the selected oscillator whichever one has changed, so news from another oscillator
  // leaves the field as it is. A selection outside the list makes at() throw.
  demodOscFrequency_i->setIfChanged(oscFrequency_i.at(static_cast<std::size_t>(oscSelect_i->get()))->get());
  onChangeCarrierFreq(path);
}

void HTMLTabGraphLockin::onChangeDemodOscFreq(const std::string&) {
  // The way back from the field to the oscillator. setIfChanged on both sides ends the round trip
  // as soon as the two values agree.
  oscFrequency_i.at(static_cast<std::size_t>(oscSelect_i->get()))->setIfChanged(demodOscFrequency_i->get());
}

void HTMLTabGraphLockin::onChangeOscUsage(const std::string& path) {
  const std::size_t osc = extractIndexFromPathLevel(path, 2);
  // Usage of an oscillator other than the selected one does not concern this diagram.
  if (static_cast<std::int64_t>(osc) != oscSelect_i->get() || osc >= oscUsage_i.size()) return;
  gOscUsage_i->setIfChanged(oscUsage_i[osc]->get());
}

void HTMLTabGraphLockin::onChangeGOscUsage(const std::string&) {
  // A modulator only reads the oscillator; the loops set its frequency.
  demodOscFrequency_i->setReadOnlyUI((gOscUsage_i->get() & kLoopBits) != 0);
}

void HTMLTabGraphLockin::onChangeOscSelect(const std::string& path) {
  onChangeOscSelectFreq(path);
  onChangeModEnable(path);
  // The path of the select node carries the demodulator number at level 2, where onChangeOscUsage
  // expects an oscillator. A usage path is therefore built for the new choice: selecting 1 gives
  // "/local/oscs/1/oscusage".
  onChangeOscUsage(Pather("osc", std::to_string(oscSelect_i->get())).str("/local/oscs/$osc$/oscusage"));
}

// The two demodulators after the carrier handle the sidebands: with carrier 3, numbers 4 and 5
// serve the modulator, and 3 itself does not.
bool HTMLTabGraphLockin::servesModulator(std::size_t m) const {
  const std::size_t carrier = context_i->device_i.modGetFeature(capability::moddemod, m);
  return index_i == carrier + 1 || index_i == carrier + 2;
}

void HTMLTabGraphLockin::onChangeModEnable(const std::string&) {
  std::int64_t mode = 0;
  // Stops at the first enabled modulator that gives a nonzero mode, so the lowest modulator number
  // wins.
  for (std::size_t m = 0; m < modEnable_i.size() && mode == 0; ++m) {
    if (!modEnable_i[m]->get()) continue;
    const std::size_t carrier = context_i->device_i.modGetFeature(capability::moddemod, m);
    if (index_i == carrier + 1 && sideband0Mode_i[m]->get() != 0) {
      mode = sideband0Mode_i[m]->get();
    } else if (index_i == carrier + 2 && sideband1Mode_i[m]->get() != 0) {
      mode = sideband1Mode_i[m]->get();
    }
  }
  if (mode == 0) {
    modShow_i->setHiddenUI(true);
    return;
  }
  modShow_i->setHiddenUI(false);
  // Mode 1 shows the add sign and mode 2 the subtract sign; another nonzero mode shows the block
  // with neither.
  modAdd_i->setHiddenUI(mode != 1);
  modSub_i->setHiddenUI(mode != 2);
}

void HTMLTabGraphLockin::onChangeCarrierFreq(const std::string&) {
  // Enabled or not: the diagram shows the carrier it would use.
  for (std::size_t m = 0; m < modEnable_i.size(); ++m) {
    if (!servesModulator(m)) continue;
    const auto osc = static_cast<std::size_t>(modCarrierOscSelect_i[m]->get());
    // A harmonic of 2 on an oscillator at 10000.0 gives 20000.0. If several modulators matched
    // this demodulator, the last one would set the value.
    carrierFrequency_i->setIfChanged(static_cast<double>(carrierHarmonic_i[m]->get()) * oscFrequency_i.at(osc)->get());
  }
}

void HTMLTabGraphLockin::onChangeModCarrierOscSel(const std::string& path) {
  onChangeModEnable(path);
  onChangeCarrierFreq(path);
}

void HTMLTabGraphLockin::onChangeSigoutEnable(const std::string& path) {
  if (path.empty() || !context_i->device_i.hasHardwareFeature(kHardwareFeatureDiffOut)) return;
  // The output number is at level 2 in the device paths ".../sigouts/1/on" and
  // ".../sigouts/1/diff" and also in the switch's local path, so one extraction serves the three.
  const std::size_t s = extractIndexFromPathLevel(path, 2);
  // Also for the switch itself: the page cannot set what the device decides.
  diffSwitch_i.at(s)->setIfChanged(sigoutDiff_i.at(s)->get() && sigoutOn_i.at(s)->get());
}

void HTMLTabGraphLockin::onChangeSigoutAdd(const std::string& path) {
  const std::size_t s = extractIndexFromPathLevel(path, 2);
  // The list is empty for families without the add input, and a number beyond it is ignored.
  if (s >= sigoutAddShown_i.size()) return;
  sigoutAddShown_i[s]->setHiddenUI(!sigoutAdd_i.at(s)->get());
}

// The zeros are no real size: onResize ignores its arguments and reads the current width itself.
void HTMLTabGraphLockin::onChangeMode(const std::string&) { onResize(0, 0); }

}  // namespace impl
}  // namespace norvex
