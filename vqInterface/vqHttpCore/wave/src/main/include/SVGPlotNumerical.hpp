#pragma once
// The plot of one numerical tile: the newest value of its signals as text
// over a 12-pixel histogram strip, a title (the plot's alias or the node's
// display name), the signal's name, a time axis and a close button. It has
// no vertical axis, cursors or button rows, and it moves all its waves to
// the newest time stamp seen on any of its signals.

#include "NodePropertyManager.hpp"
#include "SVGPlotBase.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace norvex {
namespace impl {

// What a tile hands to the figure that holds it: the time axes of all its
// tiles zoom together, and a double click is the figure's.
class NumericalPlotFigure : public SVGPlotFigure {
public:
  virtual void zoomTimeAxes(double delta, double x) = 0;
  virtual void onTileDoubleClick() = 0;

protected:
  ~NumericalPlotFigure() = default;
};

class SVGPlotNumerical : public SVGPlotBase {
public:
  // `properties` (the session's property table) outlives the plot; a null
  // figure leaves wheel zoom and double clicks without effect.
  SVGPlotNumerical(const std::string& id, const std::string& typeWord, const std::string& parentId,
                   NumericalPlotFigure* figure, SessionContext* context, const NodePropertyManagerBase& properties);
  ~SVGPlotNumerical() override;

  // A bound path changing asks for no rewrite.
  void onPathChanged(const std::string&) override {}
  void activateSubscriptions() override;
  void deactivateSubscriptions() override;
  std::int64_t minWidth() const override { return 50; }
  std::int64_t minHeight() const override { return 126; }
  void onResize(std::int64_t previousWidth, std::int64_t previousHeight) override;
  // Straight into the given chunk, without button rows.
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void zoomWheelX(double delta, double x) override;
  void onZoom(const std::string& action, std::int64_t a, std::int64_t b) override;
  // Needs the plot under a shared pointer (std::bad_weak_ptr otherwise).
  std::shared_ptr<SVGWaveBase> createWave(const std::string& id, const PathSignalPair& pair) override;
  void writeBackground(ResponseChunk& chunk, ResponseBuilder& builder) override;
  // The time axis ends at 0 s (now): only a linear mapping can show it.
  std::vector<std::int32_t> buttonStates(AxisParameter which) const override {
    if (which == kMappingX) return {0};
    return SVGPlotBase::buttonStates(which);
  }

  // A signal's node has new data: a newer time stamp goes to every wave.
  void onChangeTimestamp(const std::string& path);
  std::uint64_t lastTimestamp() const { return lastTimestamp_i; }
  // The name the user gave the tile; empty for the node's display name.
  void setAlias(const std::string& alias) { plotAlias_i = alias; }

private:
  std::string titleText() const;
  std::string signalText() const;

  NumericalPlotFigure* numericalFigure_i;
  const NodePropertyManagerBase& properties_i;
  std::shared_ptr<LocalCallbackProxy> timestampProxy_i;
  std::uint64_t lastTimestamp_i = 0;
};

}  // namespace impl
}  // namespace norvex
