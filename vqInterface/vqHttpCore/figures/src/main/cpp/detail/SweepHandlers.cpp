// The change handlers of the sweeper tab: the swept node and its axis, the
// bandwidth forms, the horizontal zoom buttons, the range copy and the
// single or dual view.

#include "DAQConnection.hpp"
#include "Device.hpp"
#include "SessionContext.hpp"
#include "SignalProperties.hpp"
#include "SweeperPresets.hpp"
#include "UnitCalculator.hpp"
#include "VQException.hpp"
#include "detail/HTMLFigureSweep.hpp"
#include "detail/SharedFrequencyAxis.hpp"

#include <boost/regex.hpp>

namespace norvex {
namespace impl {

// Ignores the path, so it can serve as the common handler of many module settings.
void HTMLFigureSweep::onChangeModuleUpdate(const std::string&) {
  for (const auto& plot : plots_i) plot->invalidate();
}

// The points of a linear sweep are evenly spaced on a linear axis, those of
// a logarithmic one on a logarithmic axis: the axis follows the sweep.
void HTMLFigureSweep::onChangeSweepMapping(const std::string& path) {
  // The plots get their mapping through the direct call below, even when mappingx_i already held
  // the right value.
  mappingx_i->setIfChanged(xmapping_i->get() ? 1 : 0);
  onChangeXMapping(path);
  onChangeModuleUpdate(path);
}

// Both ends are read afresh, so a change of either one sets the whole range and onChangeStop can
// simply forward here.
void HTMLFigureSweep::onChangeStart(const std::string&) {
  for (const auto& plot : plots_i) plot->xLimit().fullRange(start_i->get(), stop_i->get());
}

void HTMLFigureSweep::onChangeStop(const std::string& path) { onChangeStart(path); }

void HTMLFigureSweep::onChangeTreeGridnode(const std::string&) {
  static const boost::regex device("/dev[0-9]+/");
  // Turns the full path into one relative to the device: /dev1234/oscs/0/freq gives oscs/0/freq. A
  // path without a device part passes unchanged, and an empty one leaves gridnode_i as it was.
  const std::string node = boost::regex_replace(treegridnode_i->get(), device, "", boost::format_first_only);
  if (!node.empty()) gridnode_i->setIfChanged(node);
}

void HTMLFigureSweep::onChangeGridnode(const std::string&) {
  applyGridNodeAxis();
  // Mode 0 leaves the bandwidth to the module, which only a frequency sweep can do, so any other
  // node moves on to mode 2.
  if (!isFrequencySweep(gridnode_i->get()) && bandwidthmode_i->get() == 0) bandwidthmode_i->setIfChanged(2);
  for (const auto& plot : plots_i) plot->invalidate();
}

void HTMLFigureSweep::onChangeInputScalingUnit(const std::string&) {
  if (unitchange_i->get()) applyGridNodeAxis();
}

// Describes the axis from treegridnode_i, which holds the full device path, and not from
// gridnode_i. Signal rules are used when the path names a signal, node rules otherwise.
void HTMLFigureSweep::applyGridNodeAxis() {
  const PathSignalPair pair(treegridnode_i->get());
  MatchedNodeRule& rule = context_i->signalProps_i.getNodeRule(pair.path);
  Limit axis = pair.signal.empty() ? rule.limit() : rule.getSignal(pair.signal).limit_i;
  static const boost::regex setpoint("/dev[0-9]+/pids/[0-9]+/setpoint");
  const auto& units = context_i->device_i.unitCalculator();
  // The unit of a PID setpoint is asked from the unit calculator, as it replaces the one the node
  // rule gives.
  if (units && boost::regex_match(pair.path, setpoint)) {
    axis.setUnit(units->getUnit(pair.path, context_i->connection_i).first, 1.0);
    axis.notifyChange();
  }
  if (plots_i.empty()) return;
  const Limit& current = plots_i[0]->xLimit();
  // Plot 0 stands for all plots here. When label and unit stay the same, as between two oscillator
  // frequencies, the method ends before start and stop are reset, so the user's sweep range
  // survives.
  if (current.label() == axis.label() && current.unit() == axis.unit()) return;
  gridunit_i->setIfChanged(axis.unit());
  xmapping_i->setIfChanged(axis.mapping() != 0);
  // The physical bounds: the axis then shows the sweep range.
  start_i->setIfChanged(axis.pMin());
  stop_i->setIfChanged(axis.pMax());
  for (const auto& plot : plots_i) applyAxisDescription(plot->xLimit(), axis);
}

// ---- Bandwidth

void HTMLFigureSweep::onChangeBandwidthMode(const std::string& path) {
  const bool frequency = isFrequencySweep(gridnode_i->get());
  const auto fixedDefault = [&] {
    userSelectedBandwidth_i = defaultFixedBandwidth(userSelectedBandwidth_i, gridnode_i->get(), start_i->get());
    moduleBandwidth_i->setIfChanged(userSelectedBandwidth_i);
  };
  switch (bandwidthmode_i->get()) {
    case 0:
      if (!frequency) {
        // Only a frequency sweep can leave the bandwidth to the module. The
        // mode set here, within its own handler, is not announced again:
        // the fixed mode is applied now.
        bandwidthmode_i->set(1);
        // The mode is 1 by now, so the nested call takes the next case and goes no deeper.
        onChangeBandwidthMode(path);
        return;
      }
      // Kept for the way back: with 100 Hz set here, a later switch to mode 1 writes 100 Hz to the
      // module again.
      if (moduleBandwidth_i->get() != 0.0) userSelectedBandwidth_i = moduleBandwidth_i->get();
      bandwidthcontrol_i->set(2);
      localBandwidth_i->setReadOnlyUI(true);
      order_i->setReadOnlyUI(false);
      break;
    case 1:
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
      if (moduleBandwidth_i->get() == 0.0) fixedDefault();
      bandwidthcontrol_i->set(0);
      localBandwidth_i->setReadOnlyUI(true);
      order_i->setReadOnlyUI(true);
      break;
  }
}

// This handler writes localBandwidth_i from the module's value and onChangeTcBw writes the
// module's value from localBandwidth_i; both do so inside guarded, since each could otherwise set
// off the other.
void HTMLFigureSweep::onChangeBandwidth(const std::string&) {
  guarded([&] {
    const double bandwidth = moduleBandwidth_i->get();
    // Zero is not stored as the user's bandwidth, so the last real value remains. It means instead
    // that the module chooses, and the mode follows to 0.
    if (bandwidth != 0.0) {
      userSelectedBandwidth_i = bandwidth;
    } else if (bandwidthmode_i->get() != 0) {
      bandwidthmode_i->setIfChanged(0);
    }
    localBandwidth_i->setIfChanged(
        bandwidthForDisplay(bandwidth, tcbw_i->get(), static_cast<std::uint64_t>(order_i->get())));
  });
}

// Only the displayed number and its unit are converted; the module's bandwidth remains the source
// and is not written.
void HTMLFigureSweep::onChangeTcBwSelect(const std::string&) {
  guarded([&] {
    localBandwidth_i->setIfChanged(
        bandwidthForDisplay(moduleBandwidth_i->get(), tcbw_i->get(), static_cast<std::uint64_t>(order_i->get())));
    tcbwunit_i->setIfChanged(bandwidthDisplayUnit(tcbw_i->get()));
  });
}

void HTMLFigureSweep::onChangeTcBw(const std::string&) {
  guarded([&] {
    moduleBandwidth_i->setIfChanged(
        bandwidthFromDisplay(localBandwidth_i->get(), tcbw_i->get(), static_cast<std::uint64_t>(order_i->get())));
  });
}

// ---- The horizontal axis of all plots

void HTMLFigureSweep::onChangeXScaling(const std::string&) {
  sharedaxis::scaling(allPlots(), static_cast<std::int32_t>(scalingx_i->get()));
}

void HTMLFigureSweep::onChangeXMapping(const std::string&) {
  guarded([&] { sharedaxis::mapping(allPlots(), static_cast<std::int32_t>(mappingx_i->get())); });
}

void HTMLFigureSweep::onChangeXCursorMode(const std::string&) {
  sharedaxis::cursorMode(allPlots(), static_cast<std::int32_t>(cursormodex_i->get()));
}

// The factor is 2.0 for zooming in, 0.5 for zooming out and 0.0 for home. Only the shown plots are
// zoomed, whereas scaling, mapping and cursor mode go to all plots.
void HTMLFigureSweep::zoomButton(const std::string&, double factor) {
  sharedaxis::zoomButton(shownPlots(), factor);
  scalingx_i->setIfChanged(SCALING_MANUAL);
}

void HTMLFigureSweep::onChangeXZoomIn(const std::string& path) {
  if (zoominx_i->get() != 0) zoomButton(path, 2.0);
}
void HTMLFigureSweep::onChangeXZoomOut(const std::string& path) {
  if (zoomoutx_i->get() != 0) zoomButton(path, 0.5);
}
void HTMLFigureSweep::onChangeXZoomHome(const std::string& path) {
  if (homex_i->get() != 0) zoomButton(path, 0.0);
}

void HTMLFigureSweep::onChangeCopyRange(const std::string&) {
  // The button acts on true alone, so the reset to false at the end does not copy the range a
  // second time.
  if (!copyrange_i->get()) return;
  const Limit& shown = (dualplot_i->get() ? plots_i[1] : plots_i[0])->xLimit();
  start_i->set(shown.pStart());
  stop_i->set(shown.pEnd());
  copyrange_i->set(false);
}

// Carries the horizontal view from the plots being hidden to those being shown, so the visible
// range stays the same across the switch. Going back to single, the upper plot's view is taken.
// All three plots must exist.
void HTMLFigureSweep::onChangeDualPlot(const std::string&) {
  const bool dual = dualplot_i->get();
  const auto copyView = [](const Limit& from, Limit& to) {
    to.setPStart(from.pStart());
    to.notifyChange();
    to.setPEnd(from.pEnd());
    to.notifyChange();
  };
  if (dual) {
    copyView(plots_i[0]->xLimit(), plots_i[1]->xLimit());
    copyView(plots_i[0]->xLimit(), plots_i[2]->xLimit());
  } else {
    copyView(plots_i[1]->xLimit(), plots_i[0]->xLimit());
  }
  plots_i[0]->setHidden(dual);
  plots_i[1]->setHidden(!dual);
  plots_i[2]->setHidden(!dual);
  layoutPlots();
  refreshPlots();
}

}  // namespace impl
}  // namespace norvex
