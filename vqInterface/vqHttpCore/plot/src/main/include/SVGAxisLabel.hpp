#pragma once
// The plot's legend: one row per shown signal with a line in the wave's
// colour, arrows whose class tells whether the wave is clamped, and the
// signal's label; the row of the selected signal is marked, and a click on a
// row selects its signal. When only a wave's clamping changed, the arrows
// alone are refreshed by small attribute updates. The box moves by a drag
// on its handle.

#include "SVGObject.hpp"
#include "Subscriber.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class SVGPlotBase;
class SVGWaveBase;

class SVGAxisLabel : public SVGObject {
public:
  SVGAxisLabel(const std::string& id, const std::string& typeWord, const std::string& parentId, SessionContext* context,
               impl::EventHandlerPan* panHandler, std::int64_t x, std::int64_t y)
      : SVGObject(id, typeWord, parentId, context, panHandler), plotId_i(parentId), x_i(x), y_i(y) {
    position_i = 2500;
  }

  // Binds /local/<plot>/legend/update.
  void init() override;
  // Any change but a wave's clamping: the next write is the whole box.
  void invalidate() override {
    wholePending_i = true;
    SVGObject::invalidate();
  }
  // Kept within a million pixels of the plot, whatever a drag reports.
  void moveBy(std::int64_t dx, std::int64_t dy) {
    const auto move = [](std::int64_t at, std::int64_t by) {
      return static_cast<std::int64_t>(std::max(-1e6, std::min(1e6, double(at) + double(by))));
    };
    x_i = move(x_i, dx);
    y_i = move(y_i, dy);
    invalidate();
  }
  std::int64_t x() const { return x_i; }
  std::int64_t y() const { return y_i; }
  // Where the legend lies in the plot's pixels, and whether it shows at all
  // (a row for a shown signal): the cursors keep their read-outs clear of it.
  struct Box {
    std::int64_t x = 0, y = 0, width = 0, height = 0;
  };
  bool shownBox(Box& box) const;

  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  // "waveselect" with the index of a signal entry selects that signal.
  void action(const CmdParser& command) override;
  void onChangeLegendUpdate(const std::string& path);

  // The state a wave published at /local/<plot>/waveclamping<signal>: 1
  // up, 2 down, 3 both; 0 while nobody listens there.
  std::int32_t getWaveClamping(const std::string& signal) const;
  static const char* clampingClass(std::int32_t state);
  bool updatePending() const { return updatePending_i; }
  const std::map<std::string, std::int32_t>& clampings() const { return clampings_i; }

private:
  SVGPlotBase* plot() const;
  // The width of the legend's rows and how many there are.
  struct Extent {
    std::int64_t width = 0, rows = 0;
  };
  Extent extentOf(const SVGPlotBase& owner) const;
  // The label of row `i` (a wave and its entry both there). Made anew when
  // the row holds another wave or the entry another path or signal: a
  // wave's property table is its own for its life and the tables are
  // constant, so nothing else changes a label.
  const std::string& labelOf(const SVGPlotBase& owner, std::size_t i) const;
  void writeFull(ResponseChunk& chunk, SVGPlotBase& plot);
  void writeIndicators(ResponseChunk& chunk, SVGPlotBase& plot);

  std::string plotId_i;
  std::int64_t x_i;
  std::int64_t y_i;
  bool updatePending_i = false;
  // A move or another change since the box was last written whole: the
  // arrows alone would leave the page's box where it was.
  bool wholePending_i = true;
  std::map<std::string, std::int32_t> clampings_i;
  std::shared_ptr<LocalParameterBool> legendUpdate_i;
  // Read by the cursors at every update: the label lookup matches patterns.
  struct CachedLabel {
    std::weak_ptr<const SVGWaveBase> wave;
    std::string path;
    std::string signal;
    std::string text;
  };
  mutable std::vector<CachedLabel> labels_i;
};

}  // namespace norvex
