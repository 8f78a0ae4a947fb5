/*
 * Runs the zoom FFT tab: it binds the controls and the module's parameters, starts the measurement
 * for the demodulators the user listed and redraws the plot's waves when results arrive. The
 * demodulator list is free text, so it passes through demodulatorList and isDemodulatorIndex
 * before startRun builds subscription paths from it. A start needs at least one usable index and
 * otherwise throws before subscribing. Changing the list during a measurement stops it and starts
 * it again with the new demodulators.
 */
#include "detail/HTMLFigureZoomFFT.hpp"

#include "DAQBase.hpp"
#include "Device.hpp"
#include "Escape.hpp"
#include "ModuleAccessor.hpp"
#include "PathSubscription.hpp"
#include "Pather.hpp"
#include "ResponseChunk.hpp"
#include "SessionContext.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string.hpp>

#include <algorithm>

namespace norvex {
namespace impl {

HTMLFigureZoomFFT::HTMLFigureZoomFFT(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                                     SessionContext* context)
    : HTMLFigureModuleTab("ZoomFFT", "zoomFFT", "Zoom FFT tab", "the zoom FFT", id, valueFormat, parentId, context),
      resultProxy_i(std::make_shared<LocalCallbackProxy>(context)) {
  plot_i = std::make_shared<SVGPlotZoomFFT>(id + "p0", "svg", id, this, context, moduleAccessor_i.get());
  mainPlot_i = plot_i;
}

// Stops the module while the members and handlers of this class still exist.
HTMLFigureZoomFFT::~HTMLFigureZoomFFT() { stopModule(); }

void HTMLFigureZoomFFT::init() {
  // The plot binds its parameters only now, the figure being under a shared
  // pointer.
  plot_i->init();
  addChild(plot_i);
  // The plot comes first because bindParameters asks it for its cursor path.
  bindParameters();
  // The device is set before the start, so the module has it from the beginning.
  moduleAccessor_i->setString(moduleParameter("device"), context_i->device_i.deviceSerial());
  if (moduleAccessor_i->stopped()) moduleAccessor_i->start();
}

void HTMLFigureZoomFFT::bindParameters() {
  using F = HTMLFigureZoomFFT;
  const auto plain = [this](auto& out, const std::string& path, const auto& value) { bindPlain(out, path, value); };
  Pather pather("device", context_i->device_i.deviceSerial());
  pather.arg("tab", id_i);
  const auto p = [&](const std::string& pattern) { return pather.str(pattern); };
  const std::string m = modulePath_i;

  subscribeInt<HTMLFigureBase>(ctrlTabSel_i, p("/local/$tab$/ctrltabsel"), &HTMLFigureBase::onChangeCtrlTabSel);
  bindInt<F>(bit_i, m + "/bit", 10, &F::onChangeModuleUpdate);
  bindInt<F>(mode_i, m + "/mode", 0, &F::onChangeMode);
  bindDouble<F>(overlap_i, m + "/overlap", 0.0, &F::onChangeModuleUpdate);
  bindBool<F>(absolute_i, m + "/absolute", false, &F::onChangeAbsolute);
  bindBool<F>(compensation_i, p("/local/$tab$/compensation"), false, &F::onChangeCompensation);
  bindBool<F>(run_i, p("/local/$tab$/run"), false, &F::onChangeRunSingle);
  bindBool<F>(single_i, p("/local/$tab$/single"), false, &F::onChangeRunSingle);
  bindString<F>(demodulator_i, p("/local/$tab$/demodulator"), "0", &F::onChangeDemodulator);
  plain(progress_i, p("/local/$tab$/progress"), std::int64_t(0));
  plain(center_i, p("/local/$tab$/center"), 0.0);
  // One result path, rate, time constant and order per demodulator with the
  // full demodulator; element i of each list is demodulator i.
  const std::size_t demods = context_i->device_i.featureCount(FEATURE_FULLDEMODS);
  for (std::size_t i = 0; i < demods; ++i) {
    pather.arg("demod", i);
    subscribeProxy<F>(resultProxy_i, p("/module/$tab$/zoomFFT/$device$/demods/$demod$/sample"), &F::onChangeResult);
    // Each emplace_back adds an empty element, which plain then fills through back(). The three
    // lists have to grow together, or an index would no longer mean the same demodulator in all of
    // them.
    rates_i.emplace_back();
    timeConstants_i.emplace_back();
    orders_i.emplace_back();
    plain(rates_i.back(), p("/$device$/demods/$demod$/rate"), 100.0);
    plain(timeConstants_i.back(), p("/$device$/demods/$demod$/timeconstant"), 1e-6);
    plain(orders_i.back(), p("/$device$/demods/$demod$/order"), std::int64_t(1));
  }
  bindInt<F>(filterWeight_i, p("/local/$tab$/filterweight"), 10, &F::onChangeFilter);
  bindInt<F>(avgFilter_i, p("/local/$tab$/avgfilter"), 0, &F::onChangeAvgFilter);
  bindBool<F>(avgFilterReset_i, p("/local/$tab$/avgfilterreset"), false, &F::onChangeFilter);
  bindBool<F>(rateAuto_i, p("/local/$tab$/rateauto"), false, &F::onChangeRateAuto);
  // The tab binds to the plot's cursor nodes instead of nodes of its own, so both work on the same
  // two positions.
  plain(cursorX1_i, plot_i->vCursorPath() + "/vert/0", 0.0);
  plain(cursorX2_i, plot_i->vCursorPath() + "/vert/1", 0.0);
  bindInt<F>(normalize_i, p("/local/$tab$/normalize"), 0, &F::onChangeSignal);
  bindBool<F>(power_i, p("/local/$tab$/power"), false, &F::onChangePower);
  // The tab's messages: what the module or the tab refused.
  plain(status_i, p("/local/$tab$/status"), std::string());
}

void HTMLFigureZoomFFT::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  writeWithPlots(chunk, builder, {plot_i->id()});
}

// ---- The measurement

std::vector<std::string> HTMLFigureZoomFFT::demodulatorList(const std::string& text) {
  std::vector<std::string> pieces;
  // Compression merges neighbouring commas, but a comma at the start or end still leaves an empty
  // piece, which the erase below removes: ",0,,3," gives 0 and 3.
  if (!text.empty()) boost::split(pieces, text, boost::is_any_of(","), boost::token_compress_on);
  pieces.erase(std::remove(pieces.begin(), pieces.end(), std::string()), pieces.end());
  return pieces;
}

// Accepts one to nine decimal digits. The largest value, 999999999, still fits a signed 32-bit
// integer. Signs, blanks and letters are refused, so 12 passes while -1 and 1a do not.
bool HTMLFigureZoomFFT::isDemodulatorIndex(const std::string& entry) {
  return !entry.empty() && entry.size() < 10 && entry.find_first_not_of("0123456789") == std::string::npos;
}

// Keeps the usable entries in the order typed, repeats included, and drops the others with a
// warning: "0,x,3" gives 0 and 3. The result can be empty, which startRun has to handle.
std::vector<std::string> HTMLFigureZoomFFT::demodulatorIndices() const {
  std::vector<std::string> indices;
  for (const std::string& entry : demodulatorList(demodulator_i->get())) {
    if (isDemodulatorIndex(entry)) {
      indices.push_back(entry);
    } else {
      VQLOG(warning) << "The zoom FFT tab " << id_i << " ignores the demodulator entry '" << entry
                     << "', which is no demodulator number.";
    }
  }
  return indices;
}

void HTMLFigureZoomFFT::startRun() {
  // A failure the module kept from its own thread is shown before anything
  // starts.
  moduleAccessor_i->daqModule()->reportError();
  // A measurement still in progress is logged but does not prevent the new start.
  if (!moduleAccessor_i->finished()) VQLOG(warning) << "Attention: Zoom FFT was not yet finished.";
  const std::vector<std::string> indices = demodulatorIndices();
  // Thrown before the first subscribe, so a list without a usable entry adds no subscription and
  // leaves running_i as it was.
  if (indices.empty()) VQ_THROW(VQException("The demodulator list names no demodulator to measure."));
  const std::string device = context_i->device_i.deviceSerial();
  // The indices are digits only by now, so each one forms exactly one path element: index 3 on
  // device dev1 gives /dev1/demods/3/sample.
  for (const std::string& index : indices) moduleAccessor_i->subscribe("/" + device + "/demods/" + index + "/sample");
  invalidate();
  moduleAccessor_i->execute();
  // Reached only when subscribing and executing did not throw.
  running_i = true;
}

// With run on, the module repeats until it is stopped; with run off it gets 0 and the start is a
// single one.
void HTMLFigureZoomFFT::applyRunMode() { moduleAccessor_i->setInt(moduleParameter("endless"), run_i->get() ? 1 : 0); }

// Parameters such as bit_i and overlap_i are bound straight to the module's nodes, so a change
// needs no forwarding here.
void HTMLFigureZoomFFT::onChangeModuleUpdate(const std::string&) {}

void HTMLFigureZoomFFT::onChangeResult(const std::string&) {
  // The handler does not work out which demodulator delivered; it marks all the plot's waves for
  // redrawing.
  for (const auto& wave : plot_i->waves()) wave->invalidate();
  followProgress();
}

void HTMLFigureZoomFFT::onChangeDemodulator(const std::string& path) {
  onChangeSignal(path);
  guarded([&] {
    // The state is read before stopRun, because stopping could change the answer. A measurement in
    // progress is started again with the new list, and a finished one stays stopped. If the new
    // list has no usable index, startRun throws inside guarded after the old run has already been
    // stopped.
    const bool finished = moduleAccessor_i->finished();
    stopRun();
    if (!finished) startRun();
  });
}

}  // namespace impl
}  // namespace norvex
