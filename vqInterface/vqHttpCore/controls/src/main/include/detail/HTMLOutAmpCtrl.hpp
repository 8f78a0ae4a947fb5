#pragma once
// The amplitude unit select of one signal output: peak volts, RMS volts and
// dBm, where dBm is offered only into a 50 Ohm load (always on first-family
// devices). A dBm choice turns into peak volts when the load leaves 50 Ohm.
// The chosen unit is "/local/outampsel/<output>", which the device handler
// converts the amplitudes by; the select is the page's "<panel id>sel".

#include "HTMLObjectBase.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace norvex {
namespace detail {

class HTMLOutAmpCtrl : public HTMLObjectBase {
public:
  HTMLOutAmpCtrl(const std::string& id, const std::string& valueFormat, const std::string& eventHandler,
                 SessionContext* context);
  ~HTMLOutAmpCtrl() override;

  void init() override;
  void onChildrenConstructed() override;
  void write(ResponseChunk&, ResponseBuilder&) override {}

  void onChangeOutImp50(const std::string& path);
  std::int32_t getIndex();

private:
  std::int32_t index_i = -1;
  std::shared_ptr<LocalParameterBool> imp50_i;
  std::shared_ptr<LocalParameterInt> unitSelection_i;
};

}  // namespace detail
}  // namespace norvex
