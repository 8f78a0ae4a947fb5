#pragma once
// The measurement cursors of a plot: two horizontal lines (values Y1, Y2)
// and two vertical lines (X1, X2). Each publishes its value on a local path,
// the second of a pair also the difference (and, horizontally, the ratio)
// to the first. A drag moves a cursor by its handle; a live drag refreshes
// only the read-out texts and commits nothing until it ends.

#include "AxisRenderer.hpp"
#include "SVGObject.hpp"
#include "SentDrawing.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class LocalParameterDouble;

namespace impl {

class SVGCursorBase : public SVGObject {
public:
  SVGCursorBase(const std::string& id, const std::string& typeWord, const std::string& parentId,
                SessionContext* context, EventHandlerPan* panHandler,
                const std::weak_ptr<SVGCursorBase>& partner = std::weak_ptr<SVGCursorBase>());

  // A read-out placed against other obstacles than those it meets now is
  // placed again, whatever moved first.
  void writeBegin(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;

  virtual void followPartner(std::int64_t dx, std::int64_t dy, bool live) = 0;
  virtual const Limit& getLimit() const = 0;
  // Pending drag offset along the cursor's axis, positive towards larger
  // values, and across it.
  virtual std::int64_t alongOffset() const = 0;
  virtual std::int64_t acrossOffset() const = 0;
  void onChangeValue(const std::string& path);

  void dragTo(std::int64_t dx, std::int64_t dy, bool live);
  // The plot now shows another range: a cursor no one placed takes its own
  // place in it again at its next write.
  void placeAnew();
  // The axis now shows another quantity (time became frequency): even a
  // cursor the user placed takes its own place in the new window, its old
  // value meaning nothing there.
  void placeAnewInAnyCase();
  // Position, prospective value and display value from the pending drag.
  void updateValues();
  // Binds the value (and the pair's delta and ratio) below `base`.
  virtual void updateMathPaths(const std::string& base) = 0;

  void setMode(std::int32_t mode) { mode_i = mode; }
  std::int32_t mode() const { return mode_i; }
  double value() const { return value_i; }
  double displayValue() const { return displayValue_i; }
  std::int64_t pixel() const { return pixel_i; }
  std::int64_t clampedPixel() const { return clampedPixel_i; }
  const std::array<std::string, 3>& ids() const { return ids_i; }
  const std::array<std::string, 3>& followerIds() const { return followerIds_i; }
  std::uint64_t index() const { return index_i; }
  const std::shared_ptr<LocalParameterDouble>& valueParam() const { return valueParam_i; }
  const std::shared_ptr<LocalParameterDouble>& deltaParam() const { return deltaParam_i; }
  // The page-wide flags (figure export) the plot lends; may stay null.
  void setRenderFlags(const RenderFlags* flags) { flags_i = flags; }

  // The read-out's background, in pixels of the plot.
  struct LabelBox {
    std::int64_t x, y;
    std::int32_t width, height;
    bool operator==(const LabelBox& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
    bool overlaps(const LabelBox& o) const {
      return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
    }
    // The box with `by` pixels more on every side.
    LabelBox grown(std::int32_t by) const { return {x - by, y - by, width + 2 * by, height + 2 * by}; }
  };
  // What the read-out keeps clear of where it can (the legend, the read-outs
  // and handles drawn before it): it moves across its line past them, or to
  // the line's other side, staying on the plot, or stays where it was when
  // there is no room. Asked at every write pass: when they stand elsewhere
  // than at the last placement, the read-out is placed anew.
  void keepClearOf(std::function<std::vector<LabelBox>()> obstacles) { obstacles_i = std::move(obstacles); }
  // What the handle keeps clear of (the legend, the read-outs and handles
  // drawn before it), which `keepClearOf`'s obstacles hold as well, so that
  // a move of theirs places it again.
  void keepHandleClearOf(std::function<std::vector<LabelBox>()> obstacles) { handleObstacles_i = std::move(obstacles); }
  // The read-out as drawn last; false while none is shown.
  bool drawnLabel(LabelBox& box) const {
    if (!labelShown_i) return false;
    box = drawnLabel_i;
    return true;
  }

  // The handle's event area as drawn last; false while none is shown.
  bool drawnHandle(LabelBox& box) const {
    if (!labelShown_i) return false;
    box = handleBox_i;
    return true;
  }

  void saveSettings(boost::property_tree::ptree& tree) override;
  void loadSettings(const boost::property_tree::ptree& tree, int version) override;

protected:
  // Sets the own ids and pan ids, and the first cursor's follower ids.
  void initIds(const std::string& lineSuffix, bool panLine, bool panFirstHandle);
  virtual bool isVertical() const = 0;
  virtual const Limit& acrossLimit() const = 0;
  virtual void bindExtra(const std::string&) {}
  void writeDrawing(ResponseChunk& chunk, const std::string lines[2], std::size_t count);
  // The mapped position to draw from: a cursor no one placed yet, or one the
  // window moved away from, is put back inside the window.
  double placeInWindow(double v, double start, double span);

  double value_i = 0;
  double displayValue_i = 0;
  std::weak_ptr<SVGCursorBase> partner_i;
  bool liveDrag_i = false;
  bool touched_i = false;
  bool placed_i = false;  // by a drag, a value written to its path or its own place in the window
  bool chosen_i = false;  // by a drag or a value written to its path
  double windowStart_i = std::numeric_limits<double>::quiet_NaN();
  double windowSpan_i = std::numeric_limits<double>::quiet_NaN();
  std::int32_t mode_i = 1;
  std::array<std::string, 3> ids_i;
  std::array<std::string, 3> followerIds_i;
  std::int64_t pixel_i = 0;
  std::int64_t clampedPixel_i = 0;
  std::shared_ptr<LocalParameterDouble> valueParam_i;
  std::shared_ptr<LocalParameterDouble> deltaParam_i;
  std::shared_ptr<LocalParameterDouble> ratioParam_i;  // horizontal cursors only
  std::int64_t labelOffset_i = 60;
  std::int64_t dragDx_i = 0;
  std::int64_t dragDy_i = 0;
  const Limit* xLimit_i = nullptr;
  const Limit* yLimit_i = nullptr;
  std::uint64_t index_i = 0;
  const RenderFlags* flags_i = nullptr;
  std::function<std::vector<LabelBox>()> obstacles_i;
  LabelBox drawnLabel_i{0, 0, 0, 0};
  std::vector<LabelBox> placedAgainst_i;  // the obstacles of the last placement
  std::function<std::vector<LabelBox>()> handleObstacles_i;
  // The handle's event area as drawn last and its place across the plot;
  // for the second of a pair, its first cursor's handle it was placed by.
  LabelBox handleBox_i{0, 0, 0, 0};
  std::int64_t handleAcross_i = 0;
  LabelBox handleAgainst_i{0, 0, 0, 0};
  bool labelShown_i = false;
  // What the browser holds of the cursor: a redraw of the same line and
  // read-out sends nothing.
  SentDrawing sent_i;

private:
  // The plot in pixels along the cursor's axis and across it.
  struct PlotSpan {
    std::int64_t alongOffset, alongLength, acrossOffset, acrossLength;
  };
  // The read-out's place across the plot follows the drag across it, and
  // stays on the plot.
  void moveLabel(std::int64_t acrossLength);
  // Beside the line, on the side that leaves it on the plot.
  LabelBox labelBox(const PlotSpan& span, const std::string lines[2], std::size_t count) const;
  LabelBox clearOfObstacles(const LabelBox& box, const PlotSpan& span, const std::vector<LabelBox>& obstacles) const;
  void writeLine(ResponseChunk& chunk, const PlotSpan& span, bool dominant) const;
  // The handle's event area with its top left corner `across` pixels along
  // the plot's other axis from the start of the read-out's range.
  LabelBox handleAt(const PlotSpan& span, std::int64_t across) const;
  // Where the handle goes across the plot: at the read-out's offset, unless
  // the legend, a read-out or a handle drawn before it, or its own read-out
  // `label` (as placed) covers it there; then beside that read-out, or on
  // either side of its first cursor's handle, else at the nearest free
  // place along the line.
  std::int64_t handleAcross(const PlotSpan& span, const LabelBox& label);
  // The handle where `handleAcross` put it, whose drag moves the line and
  // read-out (and, when `dominant`, the partner's).
  void writeHandle(ResponseChunk& chunk, const std::string& id, bool dominant) const;
  void writeLabel(ResponseChunk& chunk, const LabelBox& box, const std::string& id, const std::string lines[2],
                  std::size_t count) const;
};

// A vertical line at a value of the horizontal axis.
class SVGVCursor : public SVGCursorBase {
public:
  SVGVCursor(const std::string& id, const std::string& typeWord, const std::string& parentId, SessionContext* context,
             EventHandlerPan* panHandler, const Limit* xLimit, const Limit* yLimit, std::uint64_t index,
             const std::weak_ptr<SVGCursorBase>& partner = std::weak_ptr<SVGCursorBase>());
  void followPartner(std::int64_t dx, std::int64_t dy, bool live) override;
  const Limit& getLimit() const override { return *xLimit_i; }
  std::int64_t alongOffset() const override { return dragDx_i; }
  std::int64_t acrossOffset() const override { return -dragDy_i; }
  void updateMathPaths(const std::string& base) override;

protected:
  bool isVertical() const override { return true; }
  const Limit& acrossLimit() const override { return *yLimit_i; }
};

// A horizontal line at a value of the vertical axis.
class SVGHCursor : public SVGCursorBase {
public:
  SVGHCursor(const std::string& id, const std::string& typeWord, const std::string& parentId, SessionContext* context,
             EventHandlerPan* panHandler, const Limit* xLimit, const Limit* yLimit, std::uint64_t index,
             const std::weak_ptr<SVGCursorBase>& partner = std::weak_ptr<SVGCursorBase>());
  void followPartner(std::int64_t dx, std::int64_t dy, bool live) override;
  const Limit& getLimit() const override { return *yLimit_i; }
  std::int64_t alongOffset() const override { return -dragDy_i; }
  std::int64_t acrossOffset() const override { return dragDx_i; }
  void updateMathPaths(const std::string& base) override;
  const std::shared_ptr<LocalParameterDouble>& ratioParam() const { return ratioParam_i; }

protected:
  bool isVertical() const override { return false; }
  const Limit& acrossLimit() const override { return *xLimit_i; }
};

}  // namespace impl
}  // namespace norvex
