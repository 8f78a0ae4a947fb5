/*
 * Ties the controls of one auxiliary output to its device nodes and to local display values. init
 * subscribes the parameters, and the handlers use them without a null check, so it has to come
 * first. The zero handlers shift an offset by the shown value, the usage and signal handlers lock
 * controls that do not apply, and a new signal refills the demodulator list before the units are
 * recalculated. That list is found in onChildrenConstructed and stays null if its select box is
 * missing.
 */
#include "detail/HTMLTabAux.hpp"

#include "DAQConnection.hpp"
#include "Device.hpp"
#include "DeviceSelectOptions.hpp"
#include "HTMLIdMap.hpp"
#include "HTMLObjectSelect.hpp"
#include "PathSubscription.hpp"
#include "Pather.hpp"
#include "SessionContext.hpp"
#include "UnitCalculator.hpp"
#include "VQLogger.hpp"
#include "detail/UnitFromId.hpp"

#include <stdexcept>

namespace norvex {
namespace impl {

HTMLTabAux::HTMLTabAux(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                       SessionContext* context)
    : HTMLDeviceTab("Aux", "HTMLTabAux", id, valueFormat, parentId, context) {}

HTMLTabAux::~HTMLTabAux() = default;

std::int32_t HTMLTabAux::getIndex() { return detail::keptUnitFromId(index_i, id_i); }

void HTMLTabAux::init() {
  const std::int32_t n = getIndex();
  // A negative index means that no output number was found. Nothing is bound then and the
  // parameter pointers stay unset, which is why refreshUnits tests the index again.
  if (n < 0) {
    VQLOG(error) << "HTMLTabAux - no valid index found on initialization.";
    return;
  }
  using T = HTMLTabAux;
  Pather p("device", context_i->device_i.deviceSerial());
  p.arg("index", n);
  bindInt<T>(outputSelect_i, p.str("/$device$/auxouts/$index$/outputselect"), 0, &T::onChangeAuxoutsOutputselect);
  bindInt<T>(demodSelectValue_i, p.str("/$device$/auxouts/$index$/demodselect"), 0, &T::onChangeAuxoutsDemodselect);
  scaleUnit_i = std::make_shared<LocalParameterString>(context_i, "V/V");
  subscribe(scaleUnit_i, p.str("/local/auxouts/$index$/scaleunit"));
  preoffsetUnit_i = std::make_shared<LocalParameterString>(context_i, "V");
  subscribe(preoffsetUnit_i, p.str("/local/auxouts/$index$/preoffsetunit"));
  makeLocalDouble(scale_i, p.str("/$device$/auxouts/$index$/scale"), 0.0);
  makeLocalDouble(preoffset_i, p.str("/$device$/auxouts/$index$/preoffset"), 0.0);
  makeLocalDouble(offset_i, p.str("/$device$/auxouts/$index$/offset"), 0.0);
  makeLocalDouble(value_i, p.str("/$device$/auxouts/$index$/value"), 0.0);
  // The buttons spring back: each press runs its handler with true, then
  // once more with false.
  const std::string preZero = p.str("/local/auxouts/$index$/prezero");
  bindBool<T>(preZero_i, preZero, false, &T::onChangePreZero);
  context_i->paths_i.setAutoReset(preZero);
  const std::string zero = p.str("/local/auxouts/$index$/zero");
  bindBool<T>(zero_i, zero, false, &T::onChangeZero);
  context_i->paths_i.setAutoReset(zero);
  bindInt<T>(usage_i, p.str("/local/auxout/$index$/auxoutusage"), 0, &T::onChangeAuxOutUsage);
  bindBool<T>(unitChange_i, kUnitChangePath, false, &T::onChangeInputScalingUnit);
}

void HTMLTabAux::onChildrenConstructed() {
  const std::string id = id_i + "demodselect";
  if (!context_i->ids_i.has(id)) {
    VQLOG(error) << "HTMLTabAux - select box object with id '" << id << "' not found.";
    return;
  }
  // The cast gives null for an object of another type, so users of demodSelect_i test it first.
  demodSelect_i = std::dynamic_pointer_cast<HTMLObjectSelect>(context_i->ids_i.get(id));
}

void HTMLTabAux::onChangeZero(const std::string&) {
  // Without this test the spring-back call with false would subtract the value a second time.
  if (!zero_i->get()) return;
  // With an offset of 0.5 and a shown value of 2.0, the new offset is -1.5.
  offset_i->setIfChanged(offset_i->get() - value_i->get());
}

void HTMLTabAux::onChangePreZero(const std::string&) {
  if (!preZero_i->get()) return;
  const double scale = scale_i->get();
  // The value is divided by the scale below, so a zero scale leaves the preoffset alone. Otherwise
  // preoffset 1, value 4 and scale 2 give 1 - 4 / 2 = -1.
  if (scale == 0.0) return;
  preoffset_i->setIfChanged(preoffset_i->get() - value_i->get() / scale);
}

void HTMLTabAux::onChangeAuxOutUsage(const std::string&) {
  const bool driven = usage_i->get() != 0;
  zero_i->setReadOnlyUI(driven);
  offset_i->setReadOnlyUI(driven);
}

void HTMLTabAux::onChangeAuxoutsOutputselect(const std::string&) {
  const std::int64_t signal = outputSelect_i->get();
  const bool none = signal == -1;
  // These locks come before the test for the select box, so they apply even when the box was not
  // found.
  preoffset_i->setReadOnlyUI(none);
  preZero_i->setReadOnlyUI(none);
  scale_i->setReadOnlyUI(none);
  if (!demodSelect_i) return;
  SelectOptions channels;
  try {
    channels = auxOutputSignalOptions(context_i->device_i, context_i->config_i, signal);
  } catch (const std::out_of_range& e) {
    // The configuration does not know the signal: the list stays as it is.
    VQLOG(error) << "HTMLTabAux: " << e.what();
    return;
  }
  demodSelect_i->setOptions(channels, true);
  const std::size_t count = demodSelect_i->options().size();
  // The new list can be shorter than the old one. A stored channel of 6 with 4 options left falls
  // back to 0, and so does a negative one.
  if (demodSelectValue_i->get() < 0 || static_cast<std::size_t>(demodSelectValue_i->get()) >= count) {
    demodSelectValue_i->set(0);
  }
  refreshUnits();
  if (count == 0) demodSelect_i->setReadOnlyUI(false);
  demodSelect_i->invalidate();
}

void HTMLTabAux::onChangeAuxoutsDemodselect(const std::string&) { refreshUnits(); }

void HTMLTabAux::onChangeInputScalingUnit(const std::string&) {
  if (unitChange_i->get()) refreshUnits();
}

void HTMLTabAux::refreshUnits() {
  const std::shared_ptr<UnitCalculator>& units = context_i->device_i.unitCalculator();
  // Without a calculator or a valid index the units keep their last text, at first "V/V" and "V".
  if (!units || getIndex() < 0) return;
  Pather p("device", context_i->device_i.deviceSerial());
  p.arg("index", getIndex());
  scaleUnit_i->setIfChanged(
      units->calculateUnit(p.str("/$device$/auxouts/$index$/scale"), context_i->connection_i).first);
  preoffsetUnit_i->setIfChanged(
      units->calculateUnit(p.str("/$device$/auxouts/$index$/value"), context_i->connection_i).first);
}

}  // namespace impl
}  // namespace norvex
