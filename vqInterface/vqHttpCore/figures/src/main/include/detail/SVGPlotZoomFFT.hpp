#pragma once
// The plot of the zoom FFT tab and its wave. The plot shows spectra over a
// frequency axis centred on zero with a logarithmic vertical axis; each wave
// is one demodulator's spectrum, drawn as a raster image into its signal
// group's canvas, and publishes the module's rate, centre, aliasing
// rejection and resolution to the tab's local paths.

#include "DAQSamples.hpp"
#include "DataProcessorWavePNG.hpp"
#include "SVGPlotBase.hpp"
#include "SVGWave.hpp"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace norvex {

class HTMLFigureBase;
class ModuleAccessorBase;

namespace impl {

class SVGPlotZoomFFT : public SVGPlotBase {
public:
  // `figure` owns the plot and `accessor`, and outlives both.
  SVGPlotZoomFFT(const std::string& id, const std::string& typeWord, const std::string& parentId,
                 HTMLFigureBase* figure, SessionContext* context, ModuleAccessorBase* accessor);

  void init() override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  std::shared_ptr<SVGWaveBase> createWave(const std::string& id, const PathSignalPair& pair) override;
  DAQNodeTree& getNodeTree() override;
  // Every group gets its canvas before the plot is written again, so that
  // the plot's markup holds the place of the spectrum images.
  void onGroupsChanged() override;

private:
  ModuleAccessorBase* accessor_i;
};

class SVGWaveZoomFFT : public SVGWave {
public:
  using Processor = DataProcessorWavePNG<double, double>;

  SVGWaveZoomFFT(const std::string& id, const std::string& typeWord, const std::string& parentId,
                 SessionContext* context, impl::EventHandlerPan* panHandler, SVGPlotBase* plot, Limit* hLimit,
                 Limit* vLimit, const PathSignalPair& pair, ModuleAccessorBase& accessor);

  void initWave() override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void writeTextData(std::ostream& out) override;
  DAQNodeTree& getNodeTree() override;
  void onVLimitChanged(const Limit& limit, bool full) override { followVerticalLimit(limit, full); }
  void updateTransform() override;
  // Count 1 or less is no averaging; `restart` starts the average anew and
  // clears the image at the next spectrum.
  void setAveraging(std::int64_t count, bool flag, bool restart) override;
  void onChangeCompensation(const std::string& path);

  std::int64_t averagingCount() const { return averagingCount_i; }
  Processor* rasterProcessor() const { return dynamic_cast<Processor*>(processor_i.get()); }
  double rate() const { return rate_i->get(); }
  double center() const { return center_i->get(); }
  double aliasingReject() const { return aliasingReject_i->get(); }
  double resolution() const { return resolution_i->get(); }

  // The key of a wave path in the module's result tree: the path from the
  // slash that ends the first "/zoomFFT/", else the whole path.
  static std::string moduleNodeKey(const std::string& path);

protected:
  std::string nodeKey() const override { return moduleNodeKey(pair_i.path); }

private:
  // The first value of `name` in the cluster; NaN when it has none.
  static double firstValue(const vqAnyCluster& cluster, const char* name);

  ModuleAccessorBase& accessor_i;
  std::shared_ptr<LocalParameterBool> compensation_i;
  std::shared_ptr<LocalParameterDouble> rate_i;
  std::shared_ptr<LocalParameterDouble> center_i;
  std::shared_ptr<LocalParameterDouble> aliasingReject_i;
  std::shared_ptr<LocalParameterDouble> resolution_i;
  std::int64_t averagingCount_i = 1;
  bool averagingFlag_i = false;
};

}  // namespace impl
}  // namespace norvex
