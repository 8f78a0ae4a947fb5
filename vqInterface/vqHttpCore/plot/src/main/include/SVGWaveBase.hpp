#pragma once
// What a plot needs of each wave it shows: its signal, whether it is
// attached to the plot, its own value range and data extents, its colour,
// its processing settings and its text export. The wave kinds and their
// data processors come with the wave pipeline.

#include "DAQMinMax.hpp"
#include "DataProcessorBase.hpp"
#include "NodePropertyManager.hpp"
#include "PathSignalPair.hpp"
#include "SVGLimit.hpp"
#include "SVGObject.hpp"

#include <cstdint>
#include <ostream>
#include <string>

namespace norvex {

class SVGPlotBase;

// The processing settings of a plot's waves, handed on as a whole: the
// record each wave writes into its processor.
using WaveSettings = DataProcessorParameters;

class SVGWaveBase : public SVGObject {
public:
  static constexpr std::int32_t kPosition = 2100;

  SVGWaveBase(const std::string& id, const std::string& typeWord, const std::string& parentId, SessionContext* context,
              impl::EventHandlerPan* panHandler, const PathSignalPair& pair)
      : SVGObject(id, typeWord, parentId, context, panHandler), pair_i(pair), attached_i(pair.active) {
    position_i = kPosition;
    panIds_i = {id};
  }

  const PathSignalPair& pair() const { return pair_i; }
  bool attached() const { return attached_i; }
  void setAttached(bool attached) { attached_i = attached; }
  Limit& limit() { return limit_i; }
  const Limit& limit() const { return limit_i; }
  const MinMax<double>& dataRange() const { return dataRange_i; }
  const MinMax<double>& visibleRange() const { return visibleRange_i; }
  const MinMax<std::int64_t>& pixelRange() const { return pixelRange_i; }
  bool extentChanged() const { return extentChanged_i; }

  // The property table the wave's signal texts come from.
  virtual const NodePropertyManagerBase& getPropertyManager() const = 0;
  virtual void initWave() {}
  // True when anything changed.
  virtual bool applyParameters(const WaveSettings& settings, SVGPlotBase& plot) = 0;
  // Chooses what the processor computes from the math paths that have
  // listeners; true when that changed the histogram or counted as a change.
  virtual bool updateNodePaths() { return false; }
  // The plot's histogram switch, which keeps the wave's histogram on.
  virtual void setActive(bool enable) = 0;
  // The whole range (`whole`) or its screen geometry only.
  virtual void onHLimitChanged(const Limit&, bool) {}
  virtual void onVLimitChanged(const Limit&, bool) {}
  virtual void updateTransform() {}
  virtual void setColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, double opacity) = 0;
  virtual void writeTextData(std::ostream& out) = 0;
  // The node path whose data the wave draws.
  virtual std::string nodePath() const { return pair_i.path; }

protected:
  PathSignalPair pair_i;
  bool attached_i;
  Limit limit_i;
  MinMax<double> dataRange_i;
  MinMax<double> visibleRange_i;
  MinMax<std::int64_t> pixelRange_i;
  bool extentChanged_i = false;
};

}  // namespace norvex
