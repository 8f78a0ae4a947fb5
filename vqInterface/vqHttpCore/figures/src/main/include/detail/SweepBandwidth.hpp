#pragma once
// The demodulator bandwidth of the sweeper tab: the module's bandwidth, its
// control mode (left to the module, fixed, or the device's own) and the
// form the user enters it in (bandwidth or time constant), with the
// bandwidth the user chose last, which a fixed mode comes back to.

#include "Subscriber.hpp"

#include <functional>
#include <memory>
#include <string>

namespace norvex {
namespace impl {

class HTMLFigureSweep;

class SweepBandwidth {
public:
  // Runs an action and shows its failure in the tab (the tab's guard).
  using Guard = std::function<void(const std::function<void()>&)>;

  // `gridNode` and `start` are the tab's swept node and sweep start; they
  // outlive this part.
  SweepBandwidth(const std::shared_ptr<LocalParameterString>& gridNode,
                 const std::shared_ptr<LocalParameterDouble>& start, Guard guard);

  // ---- Change handlers
  void onChangeBandwidthMode(const std::string& path);
  void onChangeBandwidth(const std::string& path);
  void onChangeTcBwSelect(const std::string& path);
  void onChangeTcBw(const std::string& path);

  double userSelectedBandwidth() const { return userSelectedBandwidth_i; }

private:
  // The tab binds these in its table of controls, saves and loads them.
  friend class HTMLFigureSweep;

  const std::shared_ptr<LocalParameterString>& gridNode_i;
  const std::shared_ptr<LocalParameterDouble>& start_i;
  Guard guard_i;
  double userSelectedBandwidth_i = 0;
  std::shared_ptr<LocalParameterDouble> moduleBandwidth_i;
  std::shared_ptr<LocalParameterInt> bandwidthcontrol_i;
  std::shared_ptr<LocalParameterInt> order_i;
  std::shared_ptr<LocalParameterInt> tcbw_i;
  std::shared_ptr<LocalParameterDouble> localBandwidth_i;
  std::shared_ptr<LocalParameterString> tcbwunit_i;
  std::shared_ptr<LocalParameterInt> bandwidthmode_i;
};

}  // namespace impl
}  // namespace norvex
