#pragma once
// The block of event attributes an SVG element of a plot carries: which
// script function each pointer, touch and gesture event calls, which page
// object receives the events and which elements move with a drag.

#include <cstdint>
#include <ostream>
#include <set>
#include <string>

namespace norvex {
namespace impl {

// The bits of events_i; each selects one attribute.
enum EventBits : std::uint64_t {
  kEventClick = 0x1,
  kEventDoubleClick = 0x2,
  kEventMouseDown = 0x10,
  kEventMouseMove = 0x20,
  kEventMouseUp = 0x40,
  kEventMouseOut = 0x80,
  kEventTouchStart = 0x100,
  kEventTouchMove = 0x200,
  kEventTouchEnd = 0x400,
  kEventGestureStart = 0x1000,
  kEventGestureChange = 0x2000,
  kEventGestureEnd = 0x4000,
};

// Every event but the single click: what a plot and its drag handles take.
constexpr std::uint64_t kEventsPan = 0x77F2;

class EventHandlerBase {
public:
  EventHandlerBase(const std::string& function, std::uint64_t events, const std::string& ownerId)
      : handlerName_i(function), events_i(events), target_i(ownerId) {}
  virtual ~EventHandlerBase() = default;

  // The attribute value every event attribute carries, quotes included,
  // ready for the element (its texts escaped).
  virtual std::string handlerText() const = 0;

  const std::string& function() const { return handlerName_i; }
  std::uint64_t events() const { return events_i; }
  const std::string& ownerId() const { return target_i; }
  const std::set<std::string>& panHandlers() const { return panIds_i; }
  void addPanHandler(const std::string& id) { panIds_i.insert(id); }
  void removePanHandler(const std::string& id) { panIds_i.erase(id); }

protected:
  std::string handlerName_i;
  std::uint64_t events_i;
  std::string target_i;
  std::set<std::string> panIds_i;
};

// vq.plot.svgEvent(evt) for every event.
class EventHandlerPan : public EventHandlerBase {
public:
  EventHandlerPan(const std::string& ownerId, std::uint64_t events, const std::string& panHandlerId);
  std::string handlerText() const override;
};

// function(evt,'first','second','true|false').
class EventHandlerClick : public EventHandlerBase {
public:
  EventHandlerClick(const std::string& function, std::uint64_t events, const std::string& ownerId,
                    const std::string& first, const std::string& second, bool disabled);
  std::string handlerText() const override;

private:
  std::string first_i;
  std::string second_i;
  bool disabled_i;
};

// Writes the block: data-eventhandler, data-panhandler and one attribute per
// set bit, each with a leading blank; ids and arguments escaped.
std::ostream& operator<<(std::ostream& out, const EventHandlerBase& handler);

}  // namespace impl
}  // namespace norvex
