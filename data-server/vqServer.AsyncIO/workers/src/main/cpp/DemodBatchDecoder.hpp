#pragma once
// Decodes each demodulator record of a batch at most once per channel, for
// every session that subscribed the channel. The samples do not depend on the
// session: only the gates do, and each session applies its own. With many
// sessions on one stream the decoding would otherwise be done once per
// session and dominate the worker's step.

#include "GlobalState.hpp"
#include "NodeDemod.hpp"
#include "Seq_t.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

namespace norvex {
namespace impl {

class DemodBatchDecoder {
public:
  // Starts a batch of `count` records. Storage is kept from batch to batch.
  // The scales are the device model's, fixed for the device.
  void reset(std::size_t count);

  // The channel's sample of record `index` of the batch; nullptr when the
  // record does not carry the channel. A malformed record throws here, as
  // a node's own append does.
  const SingleDemodDeviceQMB* sample(std::size_t index, const Seq_t& record, std::size_t channel, GlobalState& global);

  std::uint64_t timeStamp(std::size_t index) const { return records_i[index].timeStamp; }

  // The channel's samples of the batch's demodulator records (`demods`: their
  // places in `batch`), in order, decoded once for all sessions. A malformed
  // record ends them; its error waits in error() for the caller to raise once
  // every session has what came before it.
  const std::vector<SingleDemodDeviceQMB>& channel(std::size_t k, const std::vector<Seq_t>& batch,
                                                   const std::vector<std::size_t>& demods, GlobalState& global);

  const std::exception_ptr& error() const noexcept { return error_i; }

private:
  struct Record {
    bool headRead = false;
    std::uint32_t decoded = 0;  // channels decoded
    std::uint32_t present = 0;  // channels the record carries
    std::uint64_t timeStamp = 0;
    std::vector<SingleDemodDeviceQMB> samples;
  };

  const DemodScales& scales(GlobalState& global);

  std::vector<Record> records_i;
  DemodScales scales_i{};
  bool scalesRead_i = false;
  std::vector<std::vector<SingleDemodDeviceQMB>> channels_i;  // storage kept from batch to batch
  std::uint32_t channelsDecoded_i = 0;
  std::exception_ptr error_i;
};

}  // namespace impl
}  // namespace norvex
