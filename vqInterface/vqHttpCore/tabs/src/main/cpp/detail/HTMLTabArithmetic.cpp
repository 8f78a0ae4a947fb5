/*
 * Runs the two arithmetic unit tabs, Cartesian and polar, which share all code and differ only in
 * the ArithmeticKind passed to the base constructor. The init method binds the device's mode and
 * two operand signals to handlers and creates the local values that the page shows. Changes then
 * flow from device to page: the mode picks the operator sign or the division line, an operand
 * refreshes its select box, and a unit change recalculates the output unit. The select boxes are
 * children found by id in onChildrenConstructed, so operand changes have no effect on them before
 * that.
 */
#include "detail/HTMLTabArithmetic.hpp"

#include "DAQConnection.hpp"
#include "Device.hpp"
#include "DeviceSelectOptions.hpp"
#include "HTMLIdMap.hpp"
#include "HTMLObjectSelect.hpp"
#include "PathIndex.hpp"
#include "Pather.hpp"
#include "SessionContext.hpp"
#include "UnitCalculator.hpp"
#include "VQLogger.hpp"

#include <cmath>
#include <iterator>

namespace norvex {
namespace impl {

namespace {

// The branch and word fields build device paths, local paths and child ids, so they must match the
// names used by the device and the page.
const ArithmeticKind kCartesian{"HTMLTabAUCart", "AUCart", "aucarts", "aucart", true};
const ArithmeticKind kPolar{"HTMLTabAUPolar", "AUPolar", "aupolars", "aupolar", false};

std::size_t unitCount(const Device& device, const char* kind) {
  const FeatureCapsRange_t caps = device.getFeatureCaps(kind);
  return static_cast<std::size_t>(std::distance(caps.first, caps.second));
}

}  // namespace

HTMLTabArithmetic::HTMLTabArithmetic(const ArithmeticKind& kind, const std::string& id, const std::string& valueFormat,
                                     const std::string& parentId, SessionContext* context)
    : HTMLDeviceTab(kind.figureName, kind.className, id, valueFormat, parentId, context),
      kind_i(kind),
      divideLine_i(std::make_shared<LocalCallbackProxy>(context)) {}

HTMLTabAUCart::HTMLTabAUCart(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                             SessionContext* context)
    : HTMLTabArithmetic(kCartesian, id, valueFormat, parentId, context) {}

HTMLTabAUPolar::HTMLTabAUPolar(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                               SessionContext* context)
    : HTMLTabArithmetic(kPolar, id, valueFormat, parentId, context) {}

const std::string& HTMLTabArithmetic::sign() const { return sign_i->get(); }
std::int64_t HTMLTabArithmetic::column() const { return column_i->get(); }
const std::string& HTMLTabArithmetic::outputUnit() const { return outputUnit_i->get(); }

// For a Cartesian tab with index 0, the name opsign gives /local/aucarts/0/opsign.
std::string HTMLTabArithmetic::localPath(const std::string& name) const {
  return "/local/" + std::string(kind_i.branch) + "/" + std::to_string(index()) + "/" + name;
}

void HTMLTabArithmetic::init() {
  using T = HTMLTabArithmetic;
  Pather pather;
  pather.arg("device", context_i->device_i.deviceSerial());
  pather.arg("index", index());
  pather.arg("tab", eventHandler());
  pather.arg("kind", kind_i.branch);
  pather.arg("word", kind_i.word);
  // Mode and operands have handlers because the page values depend on them. The local parameters
  // below are subscribed with an empty callback: they are read or written directly, and their
  // changes start nothing in this class.
  bindInt<T>(mode_i, pather.str("/$device$/$kind$/$index$/mode"), 0, &T::onChangeMode);
  bindInt<T>(signals_i[0], pather.str("/$device$/$kind$/$index$/ops/0/value"), 0, &T::onChangeSignal);
  bindInt<T>(signals_i[1], pather.str("/$device$/$kind$/$index$/ops/1/value"), 0, &T::onChangeSignal);
  sign_i = std::make_shared<LocalParameterString>(context_i, "+");
  subscribe(sign_i, localPath("opsign"), LocalCallback());
  subscribe(divideLine_i, localPath("divideline"), LocalCallback());
  dynamicLayout_i = std::make_shared<LocalParameterBool>(context_i, true);
  // This path has neither tab nor index in it, so all arithmetic tabs subscribe to the same one.
  subscribe(dynamicLayout_i, "/local/dynamiclilayout", LocalCallback());
  column_i = std::make_shared<LocalParameterInt>(context_i, 1);
  subscribe(column_i, pather.str("/local/$tab$$word$$index$col"), LocalCallback());
  bindBool<T>(unitChange_i, kUnitChangePath, false, &T::updateUnits);
  outputUnit_i = std::make_shared<LocalParameterString>(context_i, "");
  subscribe(outputUnit_i, localPath("outputunit"), LocalCallback());
}

void HTMLTabArithmetic::onChildrenConstructed() {
  for (int k = 0; k < 2; ++k) {
    const std::string id = id_i + kind_i.word + "channel" + std::to_string(k);
    // A missing select box is logged and its pointer stays null, as it does for an object of
    // another type. onChangeSignal tests for that, and the other box is still looked up.
    if (!context_i->ids_i.has(id)) {
      VQLOG(error) << kind_i.className << " - select box object with id '" << id << "' not found.";
      continue;
    }
    channels_i[k] = std::dynamic_pointer_cast<HTMLObjectSelect>(context_i->ids_i.get(id));
  }
}

// Modes 0 and 2 give a plus and a multiplication sign, the latter as an HTML entity. Mode 1 has no
// sign because onChangeMode shows the division line for it instead.
std::string HTMLTabArithmetic::operatorSign(std::int64_t mode) {
  if (mode == 0) return "+";
  if (mode == 2) return "&#215;";
  return "";
}

void HTMLTabArithmetic::onChangeMode(const std::string&) {
  const std::int64_t mode = mode_i->get();
  sign_i->setIfChanged(operatorSign(mode));
  divideLine_i->setHiddenUI(mode != 1);
}

void HTMLTabArithmetic::onChangeSignal(const std::string& path) {
  // Level 4, counted from zero, is the operand number: in /dev/aucarts/0/ops/1/value it is the 1
  // after ops. Any number other than 0 maps to 1, which keeps k inside the two-element arrays.
  const int k = extractIndexFromPathLevel(path, 4) == 0 ? 0 : 1;
  const std::int64_t value = signals_i[k]->get();
  if (!channels_i[k]) {
    VQLOG(error) << kind_i.className << " - select object pointer not valid.";
    return;
  }
  // A table without the entry is reported by the lookup, naming both; the
  // select keeps its list.
  SelectOptions options = tableSignalOptions(context_i->device_i, context_i->config_i,
                                             std::string(kind_i.word) + "-signal-channel-select", value);
  channels_i[k]->setOptions(options, true);
  channels_i[k]->invalidate();
}

void HTMLTabArithmetic::updateUnits(const std::string&) {
  // The flag acts as a trigger, so its return to false must not start another calculation.
  if (!unitChange_i->get()) return;
  const auto& units = context_i->device_i.unitCalculator();
  if (!units) return;
  const std::string path = "/" + context_i->device_i.deviceSerial() + "/" + kind_i.branch + "/" +
                           std::to_string(index()) + "/sample";
  outputUnit_i->setIfChanged(units->calculateUnit(path, context_i->connection_i).first);
}

// Returns 1 if the tab belongs in the wide layout column, else 0. Enough width for all units gives
// 1 at once; otherwise each kind gets a share of the width by its number of units. With one unit
// of each kind and width 800 the share is about 0.92: Cartesian rounds to 1 and its unit 0 gets 1,
// polar is cut to 0 and its unit 0 gets 0.
std::int64_t HTMLTabArithmetic::columnFlag(std::int64_t width, std::size_t index, std::size_t cartesian,
                                           std::size_t polar, bool ofCartesian) {
  const std::size_t total = cartesian + polar;
  // With no units at all the right side is 0, so any width from 0 up returns here and the division
  // by total below is not reached.
  if (width >= 412 * static_cast<std::int64_t>(total)) return 1;
  const double share = double(width) / 436.0 * double(ofCartesian ? cartesian : polar) / double(total);
  const double n = ofCartesian ? std::floor(share + 0.5) : std::floor(share);
  return double(index) >= n ? 0 : 1;
}

void HTMLTabArithmetic::onResize(std::int64_t, std::int64_t) {
  // Sizes are not passed on: the page lays the tab's fields out itself.
  if (!dynamicLayout_i || !dynamicLayout_i->get()) return;
  const Device& device = context_i->device_i;
  // Both kinds are counted, since the two share the same width; the flag is written only when it
  // changes, so most resize steps cause no update.
  column_i->setIfChanged(
      columnFlag(width(), index(), unitCount(device, "aucarts"), unitCount(device, "aupolars"), kind_i.cartesian));
}

}  // namespace impl
}  // namespace norvex
