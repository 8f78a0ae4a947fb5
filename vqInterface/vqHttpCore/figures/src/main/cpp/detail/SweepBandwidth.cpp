/*
 * Keeps the sweeper's bandwidth mode, the bandwidth sent to the module and the value shown to the
 * user in agreement. The mode handler decides which controls can be edited and whether the module
 * gets a fixed bandwidth, while the other handlers convert between the module's value and the
 * displayed one using the filter order and the chosen display form. The last fixed bandwidth is
 * remembered across mode changes.
 */
#include "detail/SweepBandwidth.hpp"

#include "SweeperPresets.hpp"

#include <cstdint>
#include <utility>

namespace norvex {
namespace impl {

SweepBandwidth::SweepBandwidth(const std::shared_ptr<LocalParameterString>& gridNode,
                               const std::shared_ptr<LocalParameterDouble>& start, Guard guard)
    : gridNode_i(gridNode), start_i(start), guard_i(std::move(guard)) {}

void SweepBandwidth::onChangeBandwidthMode(const std::string& path) {
  const bool frequency = isFrequencySweep(gridNode_i->get());
  // Derives a fixed bandwidth from the remembered one, the grid node and the start value, then
  // stores it both for later and in the module.
  const auto fixedDefault = [&] {
    userSelectedBandwidth_i = defaultFixedBandwidth(userSelectedBandwidth_i, gridNode_i->get(), start_i->get());
    moduleBandwidth_i->setIfChanged(userSelectedBandwidth_i);
  };
  switch (bandwidthmode_i->get()) {
    case 0:
      if (!frequency) {
        // Only a frequency sweep can leave the bandwidth to the module. The
        // mode set here, within its own handler, is not announced again:
        // the fixed mode is applied now.
        bandwidthmode_i->set(1);
        onChangeBandwidthMode(path);
        return;
      }
      // Saves the fixed value so that a return to mode 1 can bring it back. A 0 is not saved, as
      // it names no bandwidth.
      if (moduleBandwidth_i->get() != 0.0) userSelectedBandwidth_i = moduleBandwidth_i->get();
      bandwidthcontrol_i->set(2);
      localBandwidth_i->setReadOnlyUI(true);
      order_i->setReadOnlyUI(false);
      break;
    case 1:
      // With a non-zero module value the remembered choice is put back; from 0 there is nothing
      // fixed in force, so a default is worked out.
      if (moduleBandwidth_i->get() != 0.0) {
        moduleBandwidth_i->setIfChanged(userSelectedBandwidth_i);
      } else {
        fixedDefault();
      }
      bandwidthcontrol_i->set(1);
      localBandwidth_i->setReadOnlyUI(false);
      order_i->setReadOnlyUI(false);
      break;
    default:
      // Modes other than 0 and 1 keep a non-zero module bandwidth and lock both the bandwidth and
      // the order.
      if (moduleBandwidth_i->get() == 0.0) fixedDefault();
      bandwidthcontrol_i->set(0);
      localBandwidth_i->setReadOnlyUI(true);
      order_i->setReadOnlyUI(true);
      break;
  }
}

void SweepBandwidth::onChangeBandwidth(const std::string&) {
  // The handlers below set parameters that other handlers here react to, so all of them run
  // through the one guard.
  guard_i([&] {
    // A bandwidth of 0 is the module's own choice.
    const double bandwidth = moduleBandwidth_i->get();
    if (bandwidth != 0.0) {
      userSelectedBandwidth_i = bandwidth;
    } else if (bandwidthmode_i->get() != 0) {
      // A module value of 0 contradicts any fixed mode, so the mode follows it back to 0.
      bandwidthmode_i->setIfChanged(0);
    }
    localBandwidth_i->setIfChanged(
        bandwidthForDisplay(bandwidth, tcbw_i->get(), static_cast<std::uint64_t>(order_i->get())));
  });
}

void SweepBandwidth::onChangeTcBwSelect(const std::string&) {
  guard_i([&] {
    localBandwidth_i->setIfChanged(
        bandwidthForDisplay(moduleBandwidth_i->get(), tcbw_i->get(), static_cast<std::uint64_t>(order_i->get())));
    tcbwunit_i->setIfChanged(bandwidthDisplayUnit(tcbw_i->get()));
  });
}

// The edited value is converted back to a bandwidth, the opposite direction to the two handlers
// above.
void SweepBandwidth::onChangeTcBw(const std::string&) {
  guard_i([&] {
    moduleBandwidth_i->setIfChanged(
        bandwidthFromDisplay(localBandwidth_i->get(), tcbw_i->get(), static_cast<std::uint64_t>(order_i->get())));
  });
}

}  // namespace impl
}  // namespace norvex
