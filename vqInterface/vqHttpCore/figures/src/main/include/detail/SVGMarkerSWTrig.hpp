#pragma once
// The markers of the software-trigger plot, on the wave of the signal that
// triggers: the level bar with its hysteresis band, and the stripe of the
// module's low-pass filtered copy of the trigger signal, which for a
// tracking trigger also carries the threshold curve and its band. Both read
// the trigger's settings from the module's parameters. The page moves the
// level bar while the user drags it; the drag sets nothing, and the bar is
// drawn again at the module's level.

#include "DAQSamples.hpp"
#include "DataProcessorWaveSVGStripe.hpp"
#include "detail/SVGMarker.hpp"

#include <memory>
#include <string>

namespace norvex {

class LocalCallbackProxy;
class ModuleAccessorBase;
class SVGWaveBase;
template <typename T>
class vqData;

namespace impl {

// The band's edges around `level` for an edge selection: 1 below, 2 above,
// 3 both sides, anything else none (both edges at the level).
struct HysteresisBand {
  double lower;
  double upper;
};
HysteresisBand hysteresisBand(std::int64_t edge, double level, double hysteresis);

// A recorded wave drawn again over the visible part of the plot as a dashed
// line, with a level curve and a band at constant offsets from it (no level
// and no band when the level offset is NaN).
class SVGMarkerWaveStripe : public detail::SVGMarkerBase {
public:
  SVGMarkerWaveStripe(const std::string& id, const std::string& typeWord, const std::string& parentId,
                      SessionContext* context, EventHandlerPan* panHandler, const Limit* horizontal,
                      const Limit* vertical);

  void onPan(std::int64_t, std::int64_t, const std::string&, double, bool) override {}
  virtual void beginDrag() {}
  virtual void setLowerOffset(double offset) { lowerOffset_i = offset; }
  virtual void setUpperOffset(double offset) { upperOffset_i = offset; }

  // The data element with the groups "g" and "ga"; inside, while visible and
  // with data and a processor, the stripe of the node's latest chunk.
  void renderStripe(ResponseChunk& chunk, const vqData<CoreDouble>* node, DataProcessorWaveSVGStripe* processor);

protected:
  const Limit* vertical_i;
  double levelOffset_i = 0;
  double lowerOffset_i = 0;
  double upperOffset_i = 0;
};

// The trigger level over the whole plot width and beyond, with its band,
// shown while the wave of the trigger signal (`wave`, which outlives the
// marker and gives `vertical`) is.
class SVGMarkerSWTrigLevel : public detail::SVGMarkerHorizontalBar {
public:
  // `modulePath` is the trigger module's expanded path.
  SVGMarkerSWTrigLevel(const std::string& id, const std::string& typeWord, const std::string& parentId,
                       SessionContext* context, EventHandlerPan* panHandler, const Limit* horizontal,
                       const Limit* vertical, const SVGWaveBase* wave, const std::string& modulePath);

  void init() override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;

  double level() const { return level_i; }
  double lower() const { return lower_i; }
  double upper() const { return upper_i; }

private:
  const SVGWaveBase* wave_i;
  std::string modulePath_i;
  std::shared_ptr<LocalParameterInt> edge_i;
  std::shared_ptr<LocalParameterDouble> triggerLevel_i;
  std::shared_ptr<LocalParameterDouble> hysteresis_i;
};

// The module's low-pass filtered trigger signal, shown while the figure's
// bandwidth filter is on; with `withLevel` also the level curve and band.
class SVGMarkerSWTrigTracking : public SVGMarkerWaveStripe {
public:
  SVGMarkerSWTrigTracking(const std::string& id, const std::string& typeWord, const std::string& parentId,
                          SessionContext* context, EventHandlerPan* panHandler, const Limit* horizontal,
                          const Limit* vertical, const std::string& modulePath, ModuleAccessorBase* accessor,
                          const std::string& tab, bool withLevel);

  void init() override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;

  bool withLevel() const { return withLevel_i; }
  const std::shared_ptr<DataProcessorWaveSVGStripe>& processor() const { return processor_i; }
  // The filtered signal's path in the module's result tree.
  std::string lowpassKey() const;

private:
  std::string modulePath_i;
  ModuleAccessorBase* accessor_i;
  std::string tab_i;
  bool withLevel_i;
  std::shared_ptr<DataProcessorWaveSVGStripe> processor_i;
  std::shared_ptr<LocalCallbackProxy> dataProxy_i;
  std::shared_ptr<LocalParameterBool> bandwidthEnable_i;
  std::shared_ptr<LocalParameterInt> edge_i;
  std::shared_ptr<LocalParameterDouble> level_i;
  std::shared_ptr<LocalParameterDouble> hysteresis_i;
};

}  // namespace impl
}  // namespace norvex
