#pragma once
// The help box in the top right corner of a plot that lists its mouse
// gestures; one page-wide preference shows or hides it, and its own close
// button hides it on every plot.

#include "SVGObject.hpp"

namespace norvex {

class SVGShortcuts : public SVGObject {
public:
  SVGShortcuts(const std::string& id, const std::string& typeWord, const std::string& parentId, SessionContext* context,
               impl::EventHandlerPan* panHandler, const Limit* xLimit, const Limit* yLimit);

  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  // "toggle" with "true" shows the help, any other text hides it.
  void action(const CmdParser& command) override;

private:
  const Limit* xLimit_i;
  const Limit* yLimit_i;
};

}  // namespace norvex
