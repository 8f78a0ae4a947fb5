#include "detail/HTMLSigOutCtrl.hpp"

#include "Device.hpp"
#include "HTMLIdMap.hpp"
#include "HTMLObjectSelect.hpp"
#include "LogText.hpp"
#include "Pather.hpp"
#include "SessionContext.hpp"
#include "VQLogger.hpp"
#include "WebUIConfig.hpp"
#include "detail/UnitFromId.hpp"

#include <cmath>
#include <cstdio>

namespace norvex {
namespace detail {

namespace {

// The entry that shows `range`: the first one that holds it with a quarter
// to spare; -1 when none does, for a range of 0 (no entry names it) or
// when there are no entries yet.
std::int64_t entryFor(const SelectOptions& options, double range) {
  if (!(std::fabs(range) > 0)) return -1;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (std::fabs(std::stod(options[i]->getValue())) * 1.25 > std::fabs(range)) return std::int64_t(i);
  }
  return -1;
}

// A range as the entries name theirs ("50 mV", "12.5 V").
std::string rangeLabel(double range) {
  char text[32];
  if (range != 0 && std::fabs(range) < 1) {
    std::snprintf(text, sizeof text, "%.4g mV", range * 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.4g V", range);
  }
  return text;
}

}  // namespace

HTMLSigOutCtrl::HTMLSigOutCtrl(const std::string& id, const std::string& valueFormat, const std::string& eventHandler,
                               SessionContext* context)
    : HTMLObjectBase(id, valueFormat, eventHandler, context),
      range_i(std::make_shared<LocalParameterDouble>(context, 0.0)),
      rangeSelection_i(std::make_shared<LocalParameterInt>(context, 0)),
      imp50_i(std::make_shared<LocalParameterBool>(context, false)) {}

HTMLSigOutCtrl::~HTMLSigOutCtrl() = default;

std::int32_t HTMLSigOutCtrl::getIndex() { return keptUnitFromId(index_i, id_i); }

void HTMLSigOutCtrl::init() {
  const Device& device = context_i->device_i;
  Pather pather("device", device.deviceSerial());
  const std::int32_t n = getIndex();
  if (n < 0) {
    VQLOG(warning) << "Illegal index for sigout control extracted from id.";
    return;
  }
  pather.arg("index", n);
  using C = HTMLSigOutCtrl;
  subscribe<C>(range_i, pather.str("/$device$/sigouts/$index$/range"), &C::onChangeRangeDevice);
  subscribe<C>(rangeSelection_i, pather.str("/local/$device$/sigouts/$index$/range"), &C::onChangeRangeLocal);
  subscribe<C>(imp50_i, pather.str("/$device$/sigouts/$index$/imp50"), &C::onChangeOutImp50);
  if (device.hasHardwareFeature(kHardwareFeatureDiffOut)) {
    diff_i = std::make_shared<LocalParameterBool>(context_i, false);
    subscribe<C>(diff_i, pather.str("/$device$/sigouts/$index$/diff"), &C::onChangeOutImp50);
  }
}

void HTMLSigOutCtrl::onChildrenConstructed() {
  const Device& device = context_i->device_i;
  requireKnownFamily(device);
  if (device.familyCode() == kFamilyKT7) updateRangeOptions();
}

void HTMLSigOutCtrl::onChangeOutImp50(const std::string&) { updateRangeOptions(); }

void HTMLSigOutCtrl::updateRangeOptions() {
  const std::shared_ptr<HTMLObjectSelect> select = findSelect(*context_i, id_i + "outrange", "HTMLSigOutCtrl");
  const bool diff = diff_i && context_i->device_i.hasHardwareFeature(kHardwareFeatureDiffOut) && diff_i->get();
  const std::string rule = std::string("sigout-range") + (imp50_i->get() ? "-50" : "-high") + (diff ? "-diff" : "");
  const ConfigRule& found = context_i->config_i.getRule(rule);
  if (found.ruleTree().empty()) {
    VQLOG(error) << "HTMLSigOutCtrl no select options found by the rule " << rule;
  } else {
    rangeOptions_i = found.options();
  }
  extraShown_i = false;
  publishEntries(std::string());
  // The device's range in the new entries, shown without a write.
  onChangeRangeDevice(std::string());
}

void HTMLSigOutCtrl::publishEntries(const std::string& extraLabel) {
  const std::shared_ptr<HTMLObjectSelect> select = findSelect(*context_i, id_i + "outrange", "HTMLSigOutCtrl");
  if (!select) return;
  SelectOptions entries;
  for (std::size_t i = 0; i < rangeOptions_i.size(); ++i) {
    entries.push_back(
        std::make_shared<HTMLObjectSelectOption>(std::to_string(i), rangeOptions_i[i]->getLabel(), false));
  }
  // After the list's own entries, so that their positions stay.
  if (!extraLabel.empty()) {
    entries.push_back(
        std::make_shared<HTMLObjectSelectOption>(std::to_string(rangeOptions_i.size()), extraLabel, false));
  }
  select->setOptions(entries, false);
  select->invalidate();
}

void HTMLSigOutCtrl::onChangeRangeDevice(const std::string&) {
  if (rangeOptions_i.empty()) return;
  const double range = range_i->get();
  const std::int64_t entry = entryFor(rangeOptions_i, range);
  // A range no entry names shows as itself, in an entry of its own, never
  // as another range the device does not hold.
  const bool extra = entry < 0;
  if (extra != extraShown_i || (extra && range != extraRange_i)) {
    extraShown_i = extra;
    extraRange_i = range;
    publishEntries(extra ? rangeLabel(range) : std::string());
  }
  rangeSelection_i->setIfChanged(extra ? std::int64_t(rangeOptions_i.size()) : entry);
}

void HTMLSigOutCtrl::onChangeRangeLocal(const std::string& path) {
  const auto i = static_cast<std::uint64_t>(rangeSelection_i->get());
  // The entry of a range the list does not name is the device's own.
  if (extraShown_i && i == rangeOptions_i.size()) return;
  if (i >= rangeOptions_i.size()) {
    VQLOG(warning) << "Illegal out range selected for path '" << escapeForLog(path) << "'.";
    return;
  }
  // Only another entry than the one showing the device's range is the
  // user's choice: opening the tab, or the device's own report, writes
  // nothing.
  if (std::int64_t(i) == entryFor(rangeOptions_i, range_i->get())) return;
  range_i->setIfChanged(std::stod(rangeOptions_i[i]->getValue()));
}

}  // namespace detail
}  // namespace norvex
