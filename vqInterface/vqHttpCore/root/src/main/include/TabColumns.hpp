#pragma once
// How many columns the instrument tabs show their blocks in: with the dynamic
// layout, each follows the width of the browser window. The page root saves
// some of them in settings files.

#include <cstdint>
#include <memory>

namespace norvex {

class LocalParameterInt;
class SessionContext;
class SubscriberBase;

namespace detail {

class TabColumns {
public:
  explicit TabColumns(SessionContext& context);
  // Their paths, bound by `root`.
  void bind(SubscriberBase& root);
  // The columns for tabs `width` pixels wide (the window less its margin).
  void fit(std::int64_t width);

  std::shared_ptr<LocalParameterInt> sigInCol_i;
  std::shared_ptr<LocalParameterInt> sigOutCol_i;
  std::shared_ptr<LocalParameterInt> outAmpCol_i;
  std::shared_ptr<LocalParameterInt> trigCol_i;
  std::shared_ptr<LocalParameterInt> phaseCol_i;
  std::shared_ptr<LocalParameterInt> devMonCol_i;
  std::shared_ptr<LocalParameterInt> devStatCol_i;
  std::shared_ptr<LocalParameterInt> auxOutProgCol_i;
  std::shared_ptr<LocalParameterInt> auxOutLimitsCol_i;
  std::shared_ptr<LocalParameterInt> auxFeedbacks_i;
  std::shared_ptr<LocalParameterInt> cfgSessionCol_i;
  std::shared_ptr<LocalParameterInt> modGenCol_i;
  std::shared_ptr<LocalParameterInt> modPhaseCol_i;
};

}  // namespace detail
}  // namespace norvex
