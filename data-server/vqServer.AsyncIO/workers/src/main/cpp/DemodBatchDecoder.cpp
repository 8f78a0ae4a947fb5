/*
 * Turns the demodulator records of a batch into samples and remembers the results, so that further
 * sessions asking for the same channel cost no second decoding. reset() opens a batch and must
 * come before the lookups; it clears the marks but keeps the storage. Lookups by single record and
 * by whole channel have separate caches and share only the scales. Both mark channels in 32-bit
 * masks, so channel numbers must stay below 32.
 */
#include "DemodBatchDecoder.hpp"

#include "LittleEndian.hpp"

namespace norvex {
namespace impl {

void DemodBatchDecoder::reset(std::size_t count) {
  // The vector never shrinks. Entries from `count` on keep the marks of earlier batches and must
  // not be asked for.
  if (records_i.size() < count) records_i.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    Record& record = records_i[i];
    record.headRead = false;
    record.decoded = 0;
    record.present = 0;
  }
  scalesRead_i = false;
  channelsDecoded_i = 0;
  error_i = nullptr;
}

// Read once per batch, on first use: a batch without demodulator records
// never needs them.
const DemodScales& DemodBatchDecoder::scales(GlobalState& global) {
  if (!scalesRead_i) {
    scales_i = demodScales(global);
    scalesRead_i = true;
  }
  return scales_i;
}

const SingleDemodDeviceQMB* DemodBatchDecoder::sample(std::size_t index, const Seq_t& record, std::size_t channel,
                                                      GlobalState& global) {
  Record& entry = records_i[index];
  const std::uint32_t bit = 1u << channel;
  if ((entry.decoded & bit) == 0) {
    const DemodScales& scale = scales(global);
    if (entry.samples.size() <= channel) entry.samples.resize(channel + 1);
    if (decodeDemodSample(record, channel, global, scale, entry.samples[channel])) entry.present |= bit;
    // Marked only after decoding succeeded: if it throws, the bit stays clear and the next
    // session's call throws again.
    entry.decoded |= bit;
    if (!entry.headRead) {
      entry.timeStamp = le::getU64(record.data_i);
      entry.headRead = true;
    }
  }
  return (entry.present & bit) != 0 ? &entry.samples[channel] : nullptr;
}

const std::vector<SingleDemodDeviceQMB>& DemodBatchDecoder::channel(std::size_t k, const std::vector<Seq_t>& batch,
                                                                    const std::vector<std::size_t>& demods,
                                                                    GlobalState& global) {
  if (channels_i.size() <= k) channels_i.resize(k + 1);
  std::vector<SingleDemodDeviceQMB>& samples = channels_i[k];
  const std::uint32_t bit = 1u << k;
  if ((channelsDecoded_i & bit) != 0) return samples;
  // Marked before decoding, unlike in sample(): after a malformed record, later callers get the
  // samples gathered so far without a second attempt.
  channelsDecoded_i |= bit;
  samples.clear();
  const DemodScales& scale = scales(global);
  try {
    SingleDemodDeviceQMB sample;
    for (const std::size_t r : demods) {
      if (decodeDemodSample(batch[r], k, global, scale, sample)) samples.push_back(sample);
    }
  } catch (...) {
    if (!error_i) error_i = std::current_exception();
  }
  return samples;
}

}  // namespace impl
}  // namespace norvex
