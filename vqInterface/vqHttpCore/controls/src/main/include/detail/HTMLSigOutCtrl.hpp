#pragma once
// The range select of one signal output: its entries are the ranges the web
// configuration lists for the output's load (50 Ohm or high impedance) and,
// on devices with differential outputs, its differential mode; the entry
// shown follows the range the device reports (a range no entry names shows
// as itself, in an entry of its own), and an entry the user picks is
// written to the device. The select itself is an ordinary child of the
// page ("<panel id>outrange"); the panel only feeds it entries.

#include "ConfigRule.hpp"
#include "HTMLObjectBase.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace norvex {
namespace detail {

class HTMLSigOutCtrl : public HTMLObjectBase {
public:
  HTMLSigOutCtrl(const std::string& id, const std::string& valueFormat, const std::string& eventHandler,
                 SessionContext* context);
  ~HTMLSigOutCtrl() override;

  // Binds range, selection, load and differential mode of the output the id
  // ends in; nothing (and a warning) for an id without a number.
  void init() override;
  // First-family devices report no load change to start from: their
  // entries are filled right away.
  void onChildrenConstructed() override;
  void write(ResponseChunk&, ResponseBuilder&) override {}

  void onChangeRangeDevice(const std::string& path);
  void onChangeRangeLocal(const std::string& path);
  void onChangeOutImp50(const std::string& path);

  std::int32_t getIndex();
  void updateRangeOptions();

  const SelectOptions& rangeOptions() const { return rangeOptions_i; }

private:
  // The select's entries: the list's, and `extraLabel` after them unless empty.
  void publishEntries(const std::string& extraLabel);

  std::int32_t index_i = -1;
  // Whether the select shows the device's range in an entry of its own, and
  // which.
  bool extraShown_i = false;
  double extraRange_i = 0;
  std::shared_ptr<LocalParameterDouble> range_i;
  std::shared_ptr<LocalParameterInt> rangeSelection_i;
  std::shared_ptr<LocalParameterBool> imp50_i;
  std::shared_ptr<LocalParameterBool> diff_i;
  SelectOptions rangeOptions_i;
};

}  // namespace detail
}  // namespace norvex
