// The display handlers of the zoom FFT tab: which spectrum the plot shows
// and in which form, the averaging of successive spectra, the automatic
// demodulator rate, and the tab's settings.

#include "DemodulatorFilter.hpp"
#include "Device.hpp"
#include "PathSubscription.hpp"
#include "Pather.hpp"
#include "SessionContext.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"
#include "detail/HTMLFigureZoomFFT.hpp"

#include <cmath>

namespace norvex {
namespace impl {

namespace pt = boost::property_tree;

// The parts must come in this order: power, normalize 1 and mode 1 give "zoomFFTPwrBWNR". A mode
// outside 0 to 3 takes the form "df" instead of reading past the table.
std::string HTMLFigureZoomFFT::signalName(bool power, std::int64_t normalize, std::int64_t mode) {
  static const char* const kForms[] = {"XY", "R", "Theta", "Freq"};
  std::string name = "zoomFFT";
  if (power) name += "Pwr";
  if (normalize == 1) name += "BWN";
  name += mode >= 0 && mode < 4 ? kForms[mode] : "df";
  return name;
}

double HTMLFigureZoomFFT::maximumRate(std::uint64_t family) { return family == kFamilyWX ? 100000.0 : 400000.0; }

// The rate is a multiple of the filter's 3 dB bandwidth that shrinks with rising order. For a
// bandwidth of 100, order 1 gives 400 * 2^(40/6), about 40640, and order 4 gives 400 * 2^(40/24),
// about 1270, before the family's maximum is applied.
double HTMLFigureZoomFFT::automaticRate(std::int64_t order, double timeConstant, std::uint64_t family) {
  // Refused first, because the order is then cast to an unsigned type and used as a divisor.
  if (order < 1) VQ_THROW(VQAPIException("Illegal order for demodulator."));
  const double bandwidth = DemodulatorFilter(static_cast<std::uint64_t>(order)).tc2bw3dB(timeConstant);
  const double rate = 4.0 * bandwidth * std::pow(2.0, 40.0 / (6.0 * static_cast<double>(order)));
  const double maximum = maximumRate(family);
  // NaN needs its own test: std::min(rate, maximum) would return the NaN, since every comparison
  // with it is false. An infinite rate is cut to the maximum by std::min.
  return std::isnan(rate) ? maximum : std::min(rate, maximum);
}

void HTMLFigureZoomFFT::setAveragingOfWaves(bool restart) {
  for (const auto& wave : plot_i->waves()) {
    // Waves of another type than SVGWave are passed over.
    if (auto* shown = dynamic_cast<SVGWave*>(wave.get())) shown->setAveraging(filterWeight_i->get(), false, restart);
  }
}

void HTMLFigureZoomFFT::onChangeSignal(const std::string&) {
  const std::string name = signalName(power_i->get(), normalize_i->get(), mode_i->get());
  Pather pather("device", context_i->device_i.deviceSerial());
  pather.arg("tab", id_i);
  PathSignalList_t list;
  for (const std::string& index : demodulatorIndices()) {
    // Replaces the demod argument on each pass, while device and tab stay set from above.
    pather.arg("demod", index);
    list.emplace_back(pather.str("/module/$tab$/zoomFFT/$device$/demods/$demod$/sample"), name);
  }
  plot_i->setWaveList(list);
  // Must follow setWaveList, so that the waves of the new list get the current weight and start a
  // fresh average.
  setAveragingOfWaves(true);
}

void HTMLFigureZoomFFT::onChangeMode(const std::string& path) {
  // Modes 0 and 1 ("XY" and "R") allow compensation; for higher modes it is switched off and
  // locked before the signal is rebuilt.
  if (mode_i->get() <= 1) {
    compensation_i->setReadOnlyUI(false);
    power_i->setReadOnlyUI(false);
  } else {
    if (compensation_i->get()) compensation_i->set(false);
    compensation_i->setReadOnlyUI(true);
  }
  onChangeSignal(path);
}

void HTMLFigureZoomFFT::onChangePower(const std::string& path) {
  // The power flag also sets the floor of the logarithmic and dB mappings.
  Limit range = plot_i->yLimit();
  range.setPower(power_i->get());
  plot_i->yLimit().updateFrom(range);
  onChangeSignal(path);
}

void HTMLFigureZoomFFT::onChangeAbsolute(const std::string&) {
  // A manual range in relative frequencies would not fit the absolute axis, nor the other way
  // round, so the axis goes back to automatic.
  if (plot_i->xLimit().scaling() != SCALING_AUTO) plot_i->xLimit().setAutoScaling(SCALING_AUTO);
  plot_i->parameter(SVGPlotBase::kScalingX)->setIfChanged(SCALING_AUTO);
  // The cursors stay on their frequencies when the axis changes between
  // frequencies relative to the centre and absolute ones.
  const double c = absolute_i->get() ? center_i->get() : -center_i->get();
  // With a centre of 1000000, a cursor at 250 moves to 1000250 when absolute is switched on, and
  // back to 250 when it is switched off.
  cursorX1_i->set(cursorX1_i->get() + c);
  cursorX2_i->set(cursorX2_i->get() + c);
}

void HTMLFigureZoomFFT::onChangeCompensation(const std::string&) {
  // The same rule as in onChangeMode, applied here to a request that arrives while the mode is
  // already above 1.
  if (mode_i->get() > 1 && compensation_i->get()) compensation_i->set(false);
  setAveragingOfWaves(true);
}

// A new weight applies at once; the running average is restarted only if the reset option is set.
void HTMLFigureZoomFFT::onChangeFilter(const std::string&) { setAveragingOfWaves(avgFilterReset_i->get()); }

void HTMLFigureZoomFFT::onChangeAvgFilter(const std::string&) {
  switch (avgFilter_i->get()) {
    case 0:
      // The user's weight must be saved before the next line overwrites it with 1; case 1 brings
      // it back.
      userFilterWeight_i = filterWeight_i->get();
      filterWeight_i->set(1);
      filterWeight_i->setReadOnlyUI(true);
      avgFilterReset_i->setReadOnlyUI(true);
      break;
    case 1:
      filterWeight_i->setReadOnlyUI(false);
      filterWeight_i->set(userFilterWeight_i);
      avgFilterReset_i->setReadOnlyUI(false);
      break;
    default:
      // Shown in the tab; the filter stays as it was.
      VQLOG(warning) << "Illegal averaging filter selection.";
      status_i->set("Illegal averaging filter selection.");
      break;
  }
}

void HTMLFigureZoomFFT::onChangeRateAuto(const std::string&) {
  // Also ends the call that follows when the button is reset to false below.
  if (!rateAuto_i->get()) return;
  // Every check comes before the rate is written; a refusal leaves the rate
  // and the button as they were and says why in the status.
  const std::vector<std::string> pieces = demodulatorList(demodulator_i->get());
  // The first listed demodulator alone gets the rate: with 2 and 5 listed, only 2 is changed.
  const std::string first = pieces.empty() ? std::string() : pieces.front();
  std::size_t index = 0;
  const bool number = isDemodulatorIndex(first);
  // Converted only after isDemodulatorIndex has accepted the text, since std::stoul throws on text
  // that is not a number.
  if (number) index = static_cast<std::size_t>(std::stoul(first));
  std::string refusal;
  double rate = 0;
  if (!number) {
    refusal = "The automatic rate needs a demodulator number first in the demodulator list, not '" + first + "'.";
  } else if (index >= orders_i.size()) {
    refusal = "The automatic rate found no demodulator " + first + " on this device.";
  } else {
    try {
      // The index was checked against orders_i alone, so timeConstants_i and rates_i must have at
      // least as many entries.
      rate = automaticRate(orders_i[index]->get(), timeConstants_i[index]->get(), context_i->device_i.familyCode());
    } catch (const VQException& e) {
      // A failed calculation, for example from an illegal order, becomes the refusal text and
      // takes the same way out as the other checks.
      refusal = e.what();
    }
  }
  if (!refusal.empty()) {
    VQLOG(warning) << "Zoom FFT tab " << id_i << ": " << refusal;
    status_i->set(refusal);
    return;
  }
  rates_i[index]->set(rate);
  rateAuto_i->set(false);
}

// ---- Settings

void HTMLFigureZoomFFT::saveSettings(pt::ptree& node) {
  HTMLFigureBase::saveSettings(node);
  node.put("numlines", bit_i->get());
  node.put("mode", mode_i->get());
  node.put("overlap", overlap_i->get());
  node.put("filter", avgFilter_i->get());
  // While the filter is off the control shows 1, so the remembered weight is saved instead: a user
  // weight of 5 is stored as 5 under both keys.
  const std::int64_t weight = avgFilter_i->get() == 1 ? filterWeight_i->get() : userFilterWeight_i;
  node.put("userdefinedfilterweight", weight);
  node.put("filterweight", weight);
  node.put("compensation", compensation_i->get());
  node.put("absolutefreq", absolute_i->get());
  node.put("demodulator", demodulator_i->get());
  // put_child returns the node it has just inserted, so the plot writes straight into this tree.
  plot_i->saveSettings(node.put_child("plot", {}));
}

void HTMLFigureZoomFFT::loadSettings(const pt::ptree& node, int version) {
  // A load never leaves a measurement asked for.
  run_i->set(false);
  single_i->set(false);
  HTMLFigureBase::loadSettings(node, version);
  loadSetting<std::int64_t>(node, "numlines", *bit_i);
  loadSetting<std::int64_t>(node, "mode", *mode_i);
  loadSetting<double>(node, "overlap", *overlap_i);
  // Loaded before the weights, because the handler for filter 0 stores the control's current
  // weight in userFilterWeight_i, which the saved value must then replace.
  loadSetting<std::int64_t>(node, "filter", *avgFilter_i);
  loadSetting<std::int64_t>(node, "filterweight", *filterWeight_i);
  if (const auto weight = node.get_optional<std::int64_t>("userdefinedfilterweight")) userFilterWeight_i = *weight;
  // Needs the mode loaded first: onChangeCompensation clears the flag when the mode is above 1, so
  // a leftover mode of 2 would discard a saved true.
  loadSetting<bool>(node, "compensation", *compensation_i);
  loadSetting<bool>(node, "absolutefreq", *absolute_i);
  loadSetting<std::string>(node, "demodulator", *demodulator_i);
  const auto plot = node.get_child_optional("plot");
  // Without a "plot" node the plot still loads, from an empty tree.
  plot_i->loadSettings(plot ? *plot : pt::ptree(), version);
}

}  // namespace impl
}  // namespace norvex
