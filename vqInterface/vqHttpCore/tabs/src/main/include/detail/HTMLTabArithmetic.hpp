#pragma once
// The arithmetic-unit tabs: one cartesian or polar arithmetic unit of the
// session's device. The tab keeps the operator shown between the operands
// in step with the unit's mode, each operand's channel list in step with
// the signal chosen for it, shows the unit of the result, and with the
// dynamic layout decides from its width whether its unit keeps a column.
// The inputs themselves are bound by the page; the tab sets no device node.

#include "detail/HTMLDeviceTab.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace norvex {

class HTMLObjectSelect;

namespace impl {

// What tells the two kinds apart.
struct ArithmeticKind {
  const char* className;   // "HTMLTabAUCart", in messages
  const char* figureName;  // "AUCart"
  const char* branch;      // device and local branch, "aucarts"
  const char* word;        // select ids and column flag, "aucart"
  bool cartesian;          // cartesian share rounded half up, polar share down
};

class HTMLTabArithmetic : public HTMLDeviceTab {
public:
  HTMLTabArithmetic(const ArithmeticKind& kind, const std::string& id, const std::string& valueFormat,
                    const std::string& parentId, SessionContext* context);

  void init() override;
  void onChildrenConstructed() override;
  void onResize(std::int64_t previousWidth, std::int64_t previousHeight) override;

  // ---- Change handlers
  void onChangeMode(const std::string& path);
  void onChangeSignal(const std::string& path);
  void updateUnits(const std::string& path);

  // ---- Pure rules
  // "+" for mode 0, "&#215;" for mode 2, nothing else.
  static std::string operatorSign(std::int64_t mode);
  // 1 when the unit keeps a column of its own: always from 412 px per unit
  // on; below, the first n units of the kind, n their share of the
  // width / 436 columns (cartesian rounded half up, polar rounded down).
  static std::int64_t columnFlag(std::int64_t width, std::size_t index, std::size_t cartesian, std::size_t polar,
                                 bool ofCartesian);

  // ---- Read access (tests and the page)
  const std::string& sign() const;
  std::int64_t column() const;
  const std::string& outputUnit() const;
  const std::shared_ptr<HTMLObjectSelect>& channelSelect(int operand) const { return channels_i[operand != 0]; }

private:
  std::string localPath(const std::string& name) const;

  ArithmeticKind kind_i;
  std::shared_ptr<LocalParameterInt> mode_i;
  std::shared_ptr<LocalParameterInt> signals_i[2];
  std::shared_ptr<LocalParameterString> sign_i;
  std::shared_ptr<LocalCallbackProxy> divideLine_i;
  std::shared_ptr<LocalParameterBool> dynamicLayout_i;
  std::shared_ptr<LocalParameterInt> column_i;
  std::shared_ptr<LocalParameterBool> unitChange_i;
  std::shared_ptr<LocalParameterString> outputUnit_i;
  std::shared_ptr<HTMLObjectSelect> channels_i[2];
};

class HTMLTabAUCart : public HTMLTabArithmetic {
public:
  HTMLTabAUCart(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                SessionContext* context);
};

class HTMLTabAUPolar : public HTMLTabArithmetic {
public:
  HTMLTabAUPolar(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                 SessionContext* context);
};

}  // namespace impl
}  // namespace norvex
