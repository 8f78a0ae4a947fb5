/*
 * Draws a software trigger's level and hysteresis in a plot, either as a horizontal bar or as a
 * stripe along the newest low-pass data. Both forms take their limits from hysteresisBand(), fed
 * by parameters that init() binds, so init() has to run before write(). Each write() first
 * refreshes the inherited visibility and level members, then lets the base class draw from them,
 * and writes the children last.
 */
#include "detail/SVGMarkerSWTrig.hpp"

#include "DAQNode.hpp"
#include "Device.hpp"
#include "ModuleAccessor.hpp"
#include "Pather.hpp"
#include "ProcessInterface.hpp"
#include "ResponseChunk.hpp"
#include "SVGGroup.hpp"
#include "SVGWaveBase.hpp"
#include "SessionContext.hpp"

#include <limits>

namespace norvex {
namespace impl {

// The edge is a bit mask: bit 0 opens the band below the level, bit 1 above it. With level 0.5 and
// hysteresis 0.1, edge 1 gives 0.4 to 0.5, edge 2 gives 0.5 to 0.6 and edge 3 gives 0.4 to 0.6.
// For other values, such as 0, both limits equal the level.
HysteresisBand hysteresisBand(std::int64_t edge, double level, double hysteresis) {
  const bool below = edge == 1 || edge == 3;
  const bool above = edge == 2 || edge == 3;
  return {below ? level - hysteresis : level, above ? level + hysteresis : level};
}

// ---- The stripe

SVGMarkerWaveStripe::SVGMarkerWaveStripe(const std::string& id, const std::string& typeWord,
                                         const std::string& parentId, SessionContext* context,
                                         EventHandlerPan* panHandler, const Limit* horizontal, const Limit* vertical)
    : SVGMarkerBase(id, typeWord, parentId, context, panHandler, horizontal), vertical_i(vertical) {}

void SVGMarkerWaveStripe::renderStripe(ResponseChunk& chunk, const vqData<CoreDouble>* node,
                                       DataProcessorWaveSVGStripe* processor) {
  SVGData data(chunk, id_i, "replace", false);
  SVGGroup group(chunk);
  // Written ahead of the check below, so that a hidden stripe or one without data still sends its
  // group, only with nothing in it.
  group.addAttribute("id", id_i + "ga").write();
  // The test for an empty node also guards the back() call below, which needs at least one chunk.
  if (!visible_i || node == nullptr || node->empty() || processor == nullptr) return;
  processor->updateTransform(*horizontal_i, *vertical_i);
  const auto& latest = node->chunks().back();
  // A trigger time of 0 counts as no trigger, and the chunk's own timestamp becomes the origin:
  // trigger 0 with timestamp 5000 gives 5000.
  processor->moveTimeOrigin(latest->trigger != 0 ? latest->trigger : latest->timestamp);
  updateStripeProcessor(*processor, latest, node->getTimeBase(), levelOffset_i, lowerOffset_i, upperOffset_i);
  processor->writeOverlay(chunk);
}

// ---- The level bar

SVGMarkerSWTrigLevel::SVGMarkerSWTrigLevel(const std::string& id, const std::string& typeWord,
                                           const std::string& parentId, SessionContext* context,
                                           EventHandlerPan* panHandler, const Limit* horizontal, const Limit* vertical,
                                           const SVGWaveBase* wave, const std::string& modulePath)
    : SVGMarkerHorizontalBar(id, typeWord, parentId, context, panHandler, horizontal, vertical, false),
      wave_i(wave),
      modulePath_i(modulePath) {}

void SVGMarkerSWTrigLevel::init() {
  const Pather pather("module", modulePath_i);
  bindInt(edge_i, pather.str("$module$/0/edge"), 0);
  bindDouble(triggerLevel_i, pather.str("$module$/0/level"), 0);
  bindDouble(hysteresis_i, pather.str("$module$/0/hysteresis"), 0);
}

void SVGMarkerSWTrigLevel::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  visible_i = wave_i->attached();
  // The module's values are in the signal's own unit; the axis shows them
  // with its display factor.
  const double s = vertical_i->unitFactor();
  // The band is worked out before scaling, and all three values then take the same factor: level
  // 0.5, hysteresis 0.1, edge 3 and factor 1000 give 500, 400 and 600.
  const HysteresisBand band = hysteresisBand(edge_i->get(), triggerLevel_i->get(), hysteresis_i->get());
  level_i = triggerLevel_i->get() * s;
  lower_i = band.lower * s;
  upper_i = band.upper * s;
  renderBar(chunk);
  writeChildren(chunk, builder);
}

// ---- The tracking stripe

SVGMarkerSWTrigTracking::SVGMarkerSWTrigTracking(const std::string& id, const std::string& typeWord,
                                                 const std::string& parentId, SessionContext* context,
                                                 EventHandlerPan* panHandler, const Limit* horizontal,
                                                 const Limit* vertical, const std::string& modulePath,
                                                 ModuleAccessorBase* accessor, const std::string& tab, bool withLevel)
    : SVGMarkerWaveStripe(id, typeWord, parentId, context, panHandler, horizontal, vertical),
      modulePath_i(modulePath),
      accessor_i(accessor),
      tab_i(tab),
      withLevel_i(withLevel),
      dataProxy_i(std::make_shared<LocalCallbackProxy>(context)) {
  Pather pather("device", context->device_i.deviceSerial());
  pather.arg("module", modulePath_i);
  processor_i = std::make_shared<DataProcessorWaveSVGStripe>(id + "i",
                                                             pather.str("$module$/$device$/trigger/0/lowpass"), 0);
}

// The key under which write() looks up the accessor's results. It has no module prefix, unlike the
// path that init() subscribes to and the processor is given.
std::string SVGMarkerSWTrigTracking::lowpassKey() const {
  return Pather("device", context_i->device_i.deviceSerial()).str("/$device$/trigger/0/lowpass");
}

void SVGMarkerSWTrigTracking::init() {
  Pather pather("device", context_i->device_i.deviceSerial());
  pather.arg("module", modulePath_i);
  pather.arg("tab", tab_i);
  subscribe<HTMLObjectBase>(dataProxy_i, pather.str("$module$/$device$/trigger/0/lowpass"),
                            &HTMLObjectBase::onPathChanged);
  bindBool(bandwidthEnable_i, pather.str("/local/$tab$/bwenable"), 0);
  // Without a level the three parameters below stay unbound, so write() must test withLevel_i
  // before it reads them.
  if (!withLevel_i) return;
  bindInt(edge_i, pather.str("$module$/0/edge"), 0);
  bindDouble(level_i, pather.str("$module$/0/level"), 0);
  bindDouble(hysteresis_i, pather.str("$module$/0/hysteresis"), 0);
}

void SVGMarkerSWTrigTracking::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  visible_i = bandwidthEnable_i->get();
  if (withLevel_i) {
    const HysteresisBand band = hysteresisBand(edge_i->get(), level_i->get(), hysteresis_i->get());
    levelOffset_i = level_i->get();
    lowerOffset_i = band.lower;
    upperOffset_i = band.upper;
  } else {
    // NaN rather than 0, because 0 is itself a possible trigger level.
    levelOffset_i = lowerOffset_i = upperOffset_i = std::numeric_limits<double>::quiet_NaN();
  }
  const DAQNodeTree& tree = accessor_i->results();
  const auto found = tree.find(lowpassKey());
  // A missing entry and a node of another data type both end as nullptr, for which renderStripe()
  // draws only the empty group.
  const auto* node = found == tree.end() ? nullptr : dynamic_cast<const vqData<CoreDouble>*>(found->second.get());
  renderStripe(chunk, node, processor_i.get());
  writeChildren(chunk, builder);
}

}  // namespace impl
}  // namespace norvex
