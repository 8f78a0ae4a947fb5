#pragma once
// The transparent rectangle over a plot's area on which the browser reports
// the drags, double clicks, touches and gestures for the whole plot. It
// carries the plot's own event attributes; the plot adds it once to its
// clipped group.

#include "SVGObject.hpp"

namespace norvex {

class Limit;

class SVGGlobalPanHandler : public SVGObject {
public:
  // `id`: the plot's id followed by "pan"; the ranges are the plot's.
  SVGGlobalPanHandler(const std::string& id, const std::string& typeWord, const std::string& plotId,
                      SessionContext* context, impl::EventHandlerPan* panHandler, const Limit* horizontal,
                      const Limit* vertical);

  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;

private:
  const Limit* horizontal_i;
  const Limit* vertical_i;
};

}  // namespace norvex
