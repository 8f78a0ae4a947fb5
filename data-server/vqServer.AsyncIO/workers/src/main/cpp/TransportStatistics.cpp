// Device worker's transport statistics: the counts at the last publication.

#include "TransportStatistics.hpp"

namespace norvex {
namespace impl {

namespace {

constexpr std::uint64_t kStatsNs = 1'000'000'000;

}  // namespace

void TransportStatistics::published(std::uint64_t now, const IOStatistics& command, const IOStatistics& data) {
  cmdBytesAtStats_i = command.bytesReceived;
  dataBytesAtStats_i = data.bytesReceived;
  cmdLostAtStats_i = command.packetsLost;
  dataLostAtStats_i = data.packetsLost;
  loopsAtStats_i = loops_i;
  nextUpdate_i = now + kStatsNs;
}

}  // namespace impl
}  // namespace norvex
