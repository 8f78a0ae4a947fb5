/*
 * Locks the lock-in controls that other units have taken over and, for kFamilyKT7, works out
 * demodulator frequencies from oscillator and harmonic. init fills one list per kind of unit in
 * index order, so a number taken from a changed path finds its entry. Usage words come in on local
 * paths, and the handlers publish the resulting read-only state to the paths of the affected
 * controls. Frequency changes either update the demodulators on one oscillator or recalculate a
 * single demodulator.
 */
#include "detail/HTMLTabLockin.hpp"

#include "Device.hpp"
#include "HTMLIdMap.hpp"
#include "HTMLObjectSelect.hpp"
#include "LogText.hpp"
#include "PathIndex.hpp"
#include "PathSubscription.hpp"
#include "Pather.hpp"
#include "ResourceLock.hpp"
#include "SessionContext.hpp"
#include "VQLogger.hpp"
#include "detail/UnitFromId.hpp"

#include <exception>

namespace norvex {
namespace impl {

namespace {

// A usage word's bits of the units that take a control over.
constexpr std::int64_t kLoopBits = kUsagePLL | kUsagePID | kUsageExtRef;
// Uses that lock the oscillator choice. An external reference is left out, so it does not lock
// that control.
constexpr std::int64_t kFollowBits = kUsageModulator | kUsagePLL | kUsagePID;
// Uses that lock the filter order and bandwidth. A PID is left out: it takes the oscillator choice
// but leaves the filter to the user.
constexpr std::int64_t kFilterBits = kUsageModulator | kUsagePLL | kUsageExtRef;

}  // namespace

HTMLTabLockin::HTMLTabLockin(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                             SessionContext* context)
    : HTMLDeviceTab("Lockin", "HTMLTabLockin", id, valueFormat, parentId, context) {}

HTMLTabLockin::~HTMLTabLockin() = default;

void HTMLTabLockin::init() {
  const Device& device = context_i->device_i;
  SessionContext* context = context_i;
  using T = HTMLTabLockin;
  Pather p("device", device.deviceSerial());
  p.arg("tab", id_i);
  // Sets $index$ before each call, so the binding code can use one pattern for every unit. A
  // feature count of zero binds nothing.
  const auto each = [&](Feature_enum kind, const std::function<void(std::size_t)>& bind) {
    for (std::size_t i = 0; i < device.featureCount(kind); ++i) {
      p.arg("index", i);
      bind(i);
    }
  };
  // The usage displays are the locks' to write, never the user's.
  each(FEATURE_OSCS, [&](std::size_t) {
    bindInto(context, *this, oscUsage_i, p.str("/local/oscs/$index$/oscusage"), &T::onChangeOscUsage, 0);
    oscUsage_i.back()->setReadOnlyUI(true);
  });
  each(FEATURE_DEMODS, [&](std::size_t i) {
    bindInto(context, *this, demodUsage_i, p.str("/local/demods/$index$/demodusage"), &T::onChangeDemodUsage, 0);
    // Editable only where the demodulator has the extrefchannel capability. onChangeDemodUsage
    // repeats this condition as noExtRef, so that a later usage change does not undo it.
    demodUsage_i.back()->setReadOnlyUI(!device.demodHasFeature(capability::extrefchannel, i));
  });
  // For other families the frequency lists stay empty, and the frequency handlers return before
  // they index them.
  if (derivesFrequencies()) {
    each(FEATURE_OSCS, [&](std::size_t) {
      bindInto(context, *this, oscFrequency_i, p.str("/$device$/oscs/$index$/freq"), &T::onChangeFrequency, 0.0);
    });
    each(FEATURE_DEMODS, [&](std::size_t i) {
      demodFrequency_i.push_back(std::make_shared<LocalParameterDouble>(context, 0.0));
      subscribe(demodFrequency_i.back(), p.str("/local/$tab$/demods/$index$/freq"), LocalCallback());
      // A demodulator with a fixed oscillator needs no oscselect node.
      if (device.demodHasFeature(capability::oscselect, i)) {
        // The fixed oscillator is still appended, as a parameter without subscription. Leaving it
        // out would shift the later entries against demodFrequency_i and demodHarmonic_i, which
        // are read with the same index.
        demodOscSelect_i.push_back(std::make_shared<LocalParameterInt>(context, 0));
        demodOscSelect_i.back()->set(static_cast<std::int64_t>(device.demodGetFeature(capability::oscselect, i)));
      } else {
        bindInto(context, *this, demodOscSelect_i, p.str("/$device$/demods/$index$/oscselect"),
                 &T::onChangeOscSelectHarmonic, 0);
      }
      bindInto(context, *this, demodHarmonic_i, p.str("/$device$/demods/$index$/harmonic"),
               &T::onChangeOscSelectHarmonic, 1);
    });
  }
  each(FEATURE_AMPLITUDES, [&](std::size_t) {
    // Both outputs are subscribed whatever the device has; applyAmplitudeUsage drops the changes
    // of an output that does not exist.
    bindInto(context, *this, sigout0AmplitudeUsage_i, p.str("/local/$device$/sigouts/0/amplitudeusage/$index$"),
             &T::onChangeAmplitude0Usage, 0);
    bindInto(context, *this, sigout1AmplitudeUsage_i, p.str("/local/$device$/sigouts/1/amplitudeusage/$index$"),
             &T::onChangeAmplitude1Usage, 0);
  });
  // Kept subscribed for the session; nothing here reads them.
  const auto keep = [&](auto& list, const char* pattern, auto value) {
    using Parameter = typename std::decay_t<decltype(list)>::value_type::element_type;
    // The parameter class is taken from the list's element type, so one helper serves both boolean
    // and integer lists.
    list.push_back(std::make_shared<Parameter>(context, value));
    subscribe(list.back(), p.str(pattern), LocalCallback());
  };
  each(FEATURE_MODS, [&](std::size_t) { keep(modEnable_i, "/$device$/mods/$index$/enable", false); });
  each(FEATURE_PIDS, [&](std::size_t) { keep(pidMode_i, "/$device$/pids/$index$/mode", std::int64_t(0)); });
  each(FEATURE_PLLS, [&](std::size_t) { keep(pllEnable_i, "/$device$/plls/$index$/enable", false); });
  each(FEATURE_EXTREFS, [&](std::size_t) { keep(extRefEnable_i, "/$device$/extrefs/$index$/enable", false); });
}

// Asked by init and again by the frequency handlers, so filling the lists and using them follow
// the same condition.
bool HTMLTabLockin::derivesFrequencies() const {
  const Device& device = context_i->device_i;
  detail::requireKnownFamily(device);
  return device.familyCode() == kFamilyKT7;
}

void HTMLTabLockin::onChildrenConstructed() {
  for (std::size_t i = 0; i < context_i->device_i.featureCount(FEATURE_DEMODS); ++i) {
    const std::string id = id_i + "osc" + std::to_string(i);
    // The try block is inside the loop, so one failed lookup costs a warning and the remaining
    // select boxes are still collected.
    try {
      const auto select = std::dynamic_pointer_cast<HTMLObjectSelect>(context_i->ids_i.get(id));
      // Boxes that are not found are left out, so a position in this list need not be the
      // demodulator number.
      if (select) oscSelects_i.push_back(select);
    } catch (const std::exception& e) {
      VQLOG(warning) << "Caught exception in HTMLTabLockin " << e.what();
    }
  }
}

void HTMLTabLockin::onChangeOscUsage(const std::string& path) {
  const std::size_t osc = extractIndexFromPathLevel(path, 2);
  // A number beyond the list is ignored; the same guard protects onChangeDemodUsage.
  if (osc >= oscUsage_i.size()) return;
  const std::int64_t usage = oscUsage_i[osc]->get();
  // A modulator only reads its oscillator; the loops set its frequency.
  Pather p("device", context_i->device_i.deviceSerial());
  p.arg("osc", osc);
  publishReadOnlyUI(context_i, p.str("/$device$/oscs/$osc$/freq"), (usage & kLoopBits) != 0);
}

// Turns one usage word into the lock state of eight controls. A modulator locks them all, a PLL
// the oscillator choice, the filter and the usage display, a PID the oscillator choice and the
// usage display, and an external reference only the filter, apart from the usage display's own
// rule.
void HTMLTabLockin::onChangeDemodUsage(const std::string& path) {
  const std::size_t demod = extractIndexFromPathLevel(path, 2);
  if (demod >= demodUsage_i.size()) return;
  const std::int64_t usage = demodUsage_i[demod]->get();
  const bool modulator = (usage & kUsageModulator) != 0;
  const bool follows = (usage & kFollowBits) != 0;
  const bool filtered = (usage & kFilterBits) != 0;
  const bool noExtRef = !context_i->device_i.demodHasFeature(capability::extrefchannel, demod);
  Pather p("device", context_i->device_i.deviceSerial());
  p.arg("demod", demod);
  const struct Row {
    const char* pattern;
    bool readOnly;
  } rows[] = {
      {"/$device$/demods/$demod$/oscselect", follows},    {"/$device$/demods/$demod$/harmonic", modulator},
      {"/$device$/demods/$demod$/phaseshift", modulator}, {"/local/phase/$demod$/auto", modulator},
      {"/$device$/demods/$demod$/adcselect", modulator},  {"/$device$/demods/$demod$/order", filtered},
      {"/local/demods/$demod$/tcbw", filtered},           {"/local/demods/$demod$/demodusage", follows || noExtRef},
  };
  // Rows are published with false as well, which releases a control once the unit that held it has
  // let go.
  for (const Row& row : rows) publishReadOnlyUI(context_i, p.str(row.pattern), row.readOnly);
}

void HTMLTabLockin::applyAmplitudeUsage(std::size_t sigout, const Ints& usage, const std::string& path) {
  // With one signal output the count is 1, so output 0 passes and output 1 returns here.
  if (context_i->device_i.featureCount(FEATURE_SIGOUTS) <= sigout) return;
  // The amplitude number is the last part of the path:
  // "/local/<device>/sigouts/0/amplitudeusage/3" has 3 at level 5, counted from 0.
  const std::size_t index = extractIndexFromPathLevel(path, 5);
  const bool used = usage.at(index)->get() != 0;
  Pather p("device", context_i->device_i.deviceSerial());
  p.arg("sigout", sigout);
  p.arg("demod", index);
  for (const char* pattern :
       {"/local/$device$/sigouts/$sigout$/amplitudes/$demod$", "/$device$/sigouts/$sigout$/enables/$demod$"}) {
    const std::string target = p.str(pattern);
    // Amplitudes the page does not show are no reason for a warning.
    if (context_i->paths_i.isSubscribed(target)) publishReadOnlyUI(context_i, target, used);
  }
}

void HTMLTabLockin::onChangeAmplitude0Usage(const std::string& path) {
  applyAmplitudeUsage(0, sigout0AmplitudeUsage_i, path);
}

void HTMLTabLockin::onChangeAmplitude1Usage(const std::string& path) {
  applyAmplitudeUsage(1, sigout1AmplitudeUsage_i, path);
}

void HTMLTabLockin::onChangeFrequency(const std::string& path) {
  if (!derivesFrequencies()) return;
  const std::size_t osc = extractIndexFromPathLevel(path, 2);
  // Several demodulators can share an oscillator, so the whole list is searched. With the
  // oscillator at 1000.0 and a harmonic of 3, the demodulator shows 3000.0.
  for (std::size_t demod = 0; demod < demodOscSelect_i.size(); ++demod) {
    if (demodOscSelect_i[demod]->get() != static_cast<std::int64_t>(osc)) continue;
    demodFrequency_i.at(demod)->setIfChanged(static_cast<double>(demodHarmonic_i.at(demod)->get()) *
                                             oscFrequency_i.at(osc)->get());
  }
}

void HTMLTabLockin::onChangeOscSelectHarmonic(const std::string& path) {
  if (!derivesFrequencies()) return;
  // The select and harmonic paths both have the demodulator number at level 2, so one handler
  // serves the two.
  updateDemodFrequency(extractIndexFromPathLevel(path, 2), path);
}

void HTMLTabLockin::updateDemodFrequency(std::size_t demod, const std::string& path) {
  const std::int64_t osc = demodOscSelect_i.at(demod)->get();
  const std::int64_t harmonic = demodHarmonic_i.at(demod)->get();
  // The negative case is tested first because the cast would turn it into a huge number. An
  // oscillator outside the list is logged, and the demodulator keeps its last frequency.
  if (osc < 0 || static_cast<std::size_t>(osc) >= oscFrequency_i.size()) {
    VQLOG(warning) << "Illegal oscillator select for path '" << escapeForLog(path) << "'.";
    return;
  }
  demodFrequency_i.at(demod)->setIfChanged(static_cast<double>(harmonic) * oscFrequency_i[osc]->get());
}

}  // namespace impl
}  // namespace norvex
