#pragma once
// The plot's movable label (its legend): the plot places it and moves it by
// a drag on its handle. What it lists comes with the waves; here it is the
// empty, movable box the plot owns from construction on.

#include "SVGObject.hpp"

#include <algorithm>
#include <cstdint>

namespace norvex {

class SVGAxisLabel : public SVGObject {
public:
  SVGAxisLabel(const std::string& id, const std::string& typeWord, const std::string& parentId,
               SessionContext* context, impl::EventHandlerPan* panHandler, std::int64_t x, std::int64_t y)
      : SVGObject(id, typeWord, parentId, context, panHandler), x_i(x), y_i(y) {
    position_i = 2500;
  }

  void init() override { panIds_i = {id_i + "pan"}; }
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

  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;

private:
  std::int64_t x_i;
  std::int64_t y_i;
};

}  // namespace norvex
