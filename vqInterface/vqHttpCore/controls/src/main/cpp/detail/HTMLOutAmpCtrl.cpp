#include "detail/HTMLOutAmpCtrl.hpp"

#include "Device.hpp"
#include "HTMLObjectSelect.hpp"
#include "Pather.hpp"
#include "SessionContext.hpp"
#include "VQLogger.hpp"
#include "detail/UnitFromId.hpp"

namespace norvex {
namespace detail {

namespace {

// U+2009 in UTF-8: the select escapes its labels, so the character itself,
// not its entity, gives the thin space on the page.
const char* const kThinSpace = "\xE2\x80\x89";

}  // namespace

HTMLOutAmpCtrl::HTMLOutAmpCtrl(const std::string& id, const std::string& valueFormat, const std::string& eventHandler,
                               SessionContext* context)
    : HTMLObjectBase(id, valueFormat, eventHandler, context) {}

HTMLOutAmpCtrl::~HTMLOutAmpCtrl() = default;

std::int32_t HTMLOutAmpCtrl::getIndex() { return keptUnitFromId(index_i, id_i); }

void HTMLOutAmpCtrl::init() {
  Pather pather("device", context_i->device_i.deviceSerial());
  const std::int32_t n = getIndex();
  if (n < 0) {
    VQLOG(warning) << "Illegal index for sigout control extracted from id.";
    return;
  }
  pather.arg("index", n);
  bindBool<HTMLOutAmpCtrl>(imp50_i, pather.str("/$device$/sigouts/$index$/imp50"), false,
                           &HTMLOutAmpCtrl::onChangeOutImp50);
  bindInt(unitSelection_i, pather.str("/local/outampsel/$index$"), 0);
}

void HTMLOutAmpCtrl::onChildrenConstructed() {
  const Device& device = context_i->device_i;
  requireKnownFamily(device);
  if (device.familyCode() == kFamilyKT7) onChangeOutImp50("");
}

void HTMLOutAmpCtrl::onChangeOutImp50(const std::string&) {
  const std::shared_ptr<HTMLObjectSelect> select = findSelect(*context_i, id_i + "sel", "HTMLOutAmpCtrl");
  // Unbound (an id without a number) there is no load to follow.
  if (!select || !imp50_i) return;
  const std::string prefix = "Amp " + std::to_string(getIndex() + 1) + kThinSpace;
  const bool dBmAllowed = imp50_i->get() || context_i->device_i.familyCode() == kFamilyKT7;
  SelectOptions entries{
      std::make_shared<HTMLObjectSelectOption>("0", prefix + "(Vpk)", false, !dBmAllowed),
      std::make_shared<HTMLObjectSelectOption>("1", prefix + "(Vrms)", false),
      std::make_shared<HTMLObjectSelectOption>("2", prefix + "(dBm)", !dBmAllowed),
  };
  // Without dBm a dBm choice falls back to the entry marked selected.
  const bool keepSelection = dBmAllowed || unitSelection_i->get() != 2;
  select->setOptions(entries, keepSelection);
  select->invalidate();
}

}  // namespace detail
}  // namespace norvex
