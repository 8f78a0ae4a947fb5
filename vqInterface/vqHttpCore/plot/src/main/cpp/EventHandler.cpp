/*
 * Writes an event handler as attributes for an element's start tag. The two handler classes differ
 * in the quoted script call that handlerText returns; the stream operator adds the owner and pan
 * ids and repeats that one call for each event in the table whose bit is set.
 */
#include "EventHandler.hpp"

#include "Escape.hpp"

namespace norvex {
namespace impl {

namespace {

struct EventAttribute {
  std::uint64_t bit;
  // Starts with a blank and ends at the equals sign; the quotes around the value come from
  // handlerText.
  const char* text;
};

const EventAttribute kEventAttributes[] = {
    {kEventClick, " onclick="},
    {kEventDoubleClick, " ondblclick="},
    {kEventMouseDown, " onmousedown="},
    {kEventMouseMove, " onmousemove="},
    {kEventMouseUp, " onmouseup="},
    {kEventMouseOut, " onmouseout="},
    {kEventTouchStart, " ontouchstart="},
    {kEventTouchMove, " ontouchmove="},
    {kEventTouchEnd, " ontouchend="},
    {kEventGestureStart, " ongesturestart="},
    {kEventGestureChange, " ongesturechange="},
    {kEventGestureEnd, " ongestureend="},
};

}  // namespace

EventHandlerPan::EventHandlerPan(const std::string& ownerId, std::uint64_t events, const std::string& panHandlerId)
    : EventHandlerBase("vq.plot.svgEvent", events, ownerId) {
  panIds_i.insert(panHandlerId);
}

std::string EventHandlerPan::handlerText() const { return "\"" + escapeXml(handlerName_i) + "(evt)\""; }

EventHandlerClick::EventHandlerClick(const std::string& function, std::uint64_t events, const std::string& ownerId,
                                     const std::string& first, const std::string& second, bool disabled)
    : EventHandlerBase(function, events, ownerId), first_i(first), second_i(second), disabled_i(disabled) {}

std::string EventHandlerClick::handlerText() const {
  // The arguments are script strings inside an attribute, so they go through
  // escapeScriptAttribute, while the function name takes escapeXml. The flag is passed as the text
  // 'true' or 'false'; both are truthy in script, so the receiver has to compare the text.
  return "\"" + escapeXml(handlerName_i) + "(evt,'" + escapeScriptAttribute(first_i) + "','" +
         escapeScriptAttribute(second_i) + "','" + (disabled_i ? "true" : "false") + "')\"";
}

std::ostream& operator<<(std::ostream& out, const EventHandlerBase& handler) {
  std::string panList;
  for (const auto& id : handler.panHandlers()) {
    if (!panList.empty()) panList += ',';
    panList += id;
  }
  const std::string call = handler.handlerText();
  if (!handler.ownerId().empty()) out << " data-eventhandler=\"" << escapeXml(handler.ownerId()) << '"';
  if (!panList.empty()) out << " data-panhandler=\"" << escapeXml(panList) << '"';
  for (const auto& attribute : kEventAttributes) {
    if (handler.events() & attribute.bit) out << attribute.text << call;
  }
  return out;
}

}  // namespace impl
}  // namespace norvex
