#pragma once
// Markers a plot kind places over its waves to show a setting as a graphic:
// a vertical bar over an interval of the horizontal axis (with lighter edge
// strips and a label), or a horizontal bar at a level with its band, which
// the user drags to set the level. Their inputs are local parameters bound
// to device, module or page paths; any change rewrites the marker.

#include "SVGObject.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace norvex {

class LocalParameterBool;
class LocalParameterDouble;
class LocalParameterInt;

namespace detail {

// A value in the mapped space of an axis with `mapping`; throws
// VQAPIException "Illegal mapping value." for a mapping no axis has.
double applyMapping(std::int32_t mapping, double value, double smallestPositive, bool power);

class SVGMarkerBase : public SVGObject {
public:
  SVGMarkerBase(const std::string& id, const std::string& typeWord, const std::string& parentId,
                SessionContext* context, impl::EventHandlerPan* panHandler, const Limit* horizontal);

  bool visible() const { return visible_i; }

protected:
  // A new parameter of the kind, bound to the (expanded) path with the
  // marker's rewrite as its handler.
  void bindInt(std::shared_ptr<LocalParameterInt>& member, const std::string& path, std::int64_t value);
  void bindDouble(std::shared_ptr<LocalParameterDouble>& member, const std::string& path, std::int64_t value);
  void bindBool(std::shared_ptr<LocalParameterBool>& member, const std::string& path, std::int64_t value);
  // The pixel of `value` along the range: from the start, rounded.
  static std::int64_t pixelOf(const Limit& limit, double value);

  bool visible_i = false;
  const Limit* horizontal_i;
};

class SVGMarkerVerticalBar : public SVGMarkerBase {
public:
  SVGMarkerVerticalBar(const std::string& id, const std::string& typeWord, const std::string& parentId,
                       SessionContext* context, impl::EventHandlerPan* panHandler, const Limit* horizontal,
                       const Limit* vertical, const std::string& label, std::int64_t labelOffset);

  void onPan(std::int64_t, std::int64_t, const std::string&, double, bool) override {}
  virtual void beginDrag() {}
  virtual void setStart(double start) { start_i = start; }
  virtual void setEnd(double end) { end_i = end; }
  void renderBar(ResponseChunk& chunk) const;

protected:
  const Limit* vertical_i;
  std::string label_i;
  std::int64_t labelOffset_i;
  double start_i = 0;
  double end_i = 0;
  double edgeWidth_i = 0;
};

class SVGMarkerHorizontalBar : public SVGMarkerBase {
public:
  SVGMarkerHorizontalBar(const std::string& id, const std::string& typeWord, const std::string& parentId,
                         SessionContext* context, impl::EventHandlerPan* panHandler, const Limit* horizontal,
                         const Limit* vertical, bool bounded);

  // dx, dy: the pointer's move since the drag started.
  void onPan(std::int64_t dx, std::int64_t dy, const std::string& elementId, double velocity, bool live) override;
  virtual void beginDrag() {}
  virtual void dragTo(double) {}
  void renderBar(ResponseChunk& chunk) const;
  bool dragging() const { return dragging_i; }

protected:
  const Limit* vertical_i;
  bool bounded_i;
  // The level line's classes, and those of a grip at its right end that
  // shows it can be dragged (the scope's trigger level); none when empty.
  std::string lineClass_i = "hl-object";
  std::string gripClass_i;
  bool dragging_i = false;
  double dragStartLevel_i = 0;
  // The pointer's move across the bar since the drag started, in pixels.
  std::int64_t dragPixels_i = 0;
  double level_i = 0;
  double lower_i = 0;
  double upper_i = 0;
};

}  // namespace detail
}  // namespace norvex
