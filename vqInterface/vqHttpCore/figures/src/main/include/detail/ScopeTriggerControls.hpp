#pragma once
// The trigger controls of the scope tab: the edge (one choice on the page,
// two switches on the device), the hysteresis and the hold-off each in the
// form chosen, the trigger gate, and segmented acquisition. Each control
// shows the fields of its own form and nothing else of the tab.

#include "Subscriber.hpp"

#include <memory>
#include <string>

namespace norvex {
namespace impl {

class HTMLFigureScope;

class ScopeTriggerControls {
public:
  explicit ScopeTriggerControls(SessionContext* context);

  // ---- Change handlers
  // The edge choice (1 rising, 2 falling, 3 both, 0 none) and the device's
  // two edge switches follow each other.
  void onChangeEdge(const std::string& path);
  void onChangeEdgeNodes(const std::string& path);
  void onChangeTrigholdoffMode(const std::string& path);
  void onChangeHysteresisMode(const std::string& path);
  void onChangeSegmentsEnable(const std::string& path);

private:
  // The tab binds these with its other controls; those with a handler are
  // made here, the others as the tab binds them.
  friend class HTMLFigureScope;

  std::shared_ptr<LocalParameterBool> trigRising_i;
  std::shared_ptr<LocalParameterBool> trigFalling_i;
  std::shared_ptr<LocalParameterInt> trigEdge_i;
  std::shared_ptr<LocalParameterInt> trigGateInput_i;
  std::shared_ptr<LocalParameterBool> trigGateEnable_i;
  std::shared_ptr<LocalParameterBool> segmentsEnable_i;
  std::shared_ptr<LocalParameterInt> segmentCount_i;
  std::shared_ptr<LocalParameterInt> hysteresisMode_i;
  std::shared_ptr<LocalParameterDouble> hysteresisAbsolute_i;
  std::shared_ptr<LocalParameterDouble> hysteresisRelative_i;
  std::shared_ptr<LocalParameterInt> holdoffMode_i;
  std::shared_ptr<LocalParameterDouble> holdoffTime_i;
  std::shared_ptr<LocalParameterInt> holdoffCount_i;
};

}  // namespace impl
}  // namespace norvex
