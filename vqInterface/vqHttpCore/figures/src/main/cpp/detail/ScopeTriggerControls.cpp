// The scope tab's trigger controls: edge, hysteresis, hold-off, segments.

#include "detail/ScopeTriggerControls.hpp"

#include "VQLogger.hpp"

#include <cstdint>

namespace norvex {
namespace impl {

ScopeTriggerControls::ScopeTriggerControls(SessionContext* context)
    : trigRising_i(std::make_shared<LocalParameterBool>(context, false)),
      trigFalling_i(std::make_shared<LocalParameterBool>(context, false)),
      trigEdge_i(std::make_shared<LocalParameterInt>(context, std::int64_t(0))),
      segmentsEnable_i(std::make_shared<LocalParameterBool>(context, false)),
      segmentCount_i(std::make_shared<LocalParameterInt>(context, std::int64_t(1))),
      hysteresisMode_i(std::make_shared<LocalParameterInt>(context, std::int64_t(0))),
      holdoffMode_i(std::make_shared<LocalParameterInt>(context, std::int64_t(0))) {}

// The edge is a two-bit mask: 1 is rising, 2 falling, 3 both and 0 neither. A value outside that
// range is logged and rebuilt from the two flags, so 7 with only rising set goes back to 1.
void ScopeTriggerControls::onChangeEdge(const std::string&) {
  const std::int64_t edge = trigEdge_i->get();
  if (edge < 0 || edge > 3) {
    VQLOG(warning) << "Illegal scope trigger edge " << edge << ".";
    onChangeEdgeNodes("");
    return;
  }
  trigRising_i->setIfChanged((edge & 1) != 0);
  trigFalling_i->setIfChanged((edge & 2) != 0);
}

// The reverse of onChangeEdge. Both directions use setIfChanged and agree on the mask, so an edge
// of 3 sets both flags and they combine to 3 again.
void ScopeTriggerControls::onChangeEdgeNodes(const std::string&) {
  trigEdge_i->setIfChanged((trigRising_i->get() ? 1 : 0) | (trigFalling_i->get() ? 2 : 0));
}

// Mode 0 shows the time and mode 1 the count; any other mode hides both.
void ScopeTriggerControls::onChangeTrigholdoffMode(const std::string&) {
  const std::int64_t v = holdoffMode_i->get();
  holdoffTime_i->setHiddenUI(v != 0);
  holdoffCount_i->setHiddenUI(v != 1);
}

// Mode 0 shows the absolute field, mode 1 the relative one, and other modes neither.
void ScopeTriggerControls::onChangeHysteresisMode(const std::string&) {
  const std::int64_t v = hysteresisMode_i->get();
  hysteresisAbsolute_i->setHiddenUI(v != 0);
  hysteresisRelative_i->setHiddenUI(v != 1);
}

void ScopeTriggerControls::onChangeSegmentsEnable(const std::string&) {
  // The count keeps its value while segments are off; only editing is blocked.
  segmentCount_i->setReadOnlyUI(!segmentsEnable_i->get());
}

}  // namespace impl
}  // namespace norvex
