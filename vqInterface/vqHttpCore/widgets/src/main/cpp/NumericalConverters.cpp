/*
 * Two visitors turn a node's samples into what a page shows. One writes the newest sample as text
 * to a stream and leaves the stream alone when there is none. The other hands its nodes to one
 * shared template, which picks the samples inside the processor's time window, adds them to the
 * processor and then rebuilds its value range if the first limit follows the data. Small overloads
 * for the sample types let that template serve doubles, demodulator and aux-input samples alike.
 */
#include "NumericalConverters.hpp"

#include "ConverterSamples.hpp"
#include "VQLogger.hpp"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace norvex {

namespace {

// The last sample of the newest chunk, or the sample the node keeps beside
// its chunks when that chunk is empty; null for a node without chunks.
template <typename T>
const T* newestSample(const vqData<T>& node) {
  if (node.empty()) return nullptr;
  const auto& samples = node.chunks().back()->samples;
  return samples.empty() ? &node.lastSample() : &samples.back();
}

// The length from snprintf leaves out the terminator, so 127 characters still fit the buffer while
// 128 take the second pass. The arguments are held by value and can be formatted twice.
template <typename... Args>
void print(std::ostream* out, const char* format, Args... args) {
  char text[128];
  const int length = std::snprintf(text, sizeof text, format, args...);
  if (length < 0) return;
  if (std::size_t(length) < sizeof text) {
    out->write(text, length);
    return;
  }
  // Only huge doubles in fixed point are this long.
  std::string wide(std::size_t(length) + 1, '\0');
  std::snprintf(&wide[0], wide.size(), format, args...);
  out->write(wide.data(), length);
}

double sampleValue(CoreDouble& sample, std::size_t) { return sample.value; }
double sampleValue(vqDemodSample& sample, std::size_t index) { return selectDemodSignal(sample, index); }
double sampleValue(vqAuxInSample& sample, std::size_t index) { return selectAuxInSignal(sample, index); }

// A stored range covers its whole chunk, including samples outside the time window.
MinMax<double> chunkRange(vqDataChunk<CoreDouble>& chunk, std::size_t) { return chunk.minMax.value(); }
MinMax<double> chunkRange(vqDataChunk<vqDemodSample>& chunk, std::size_t index) { return chunk.minMax.value(index); }
// Aux-input chunks keep no range of their own.
MinMax<double> chunkRange(vqDataChunk<vqAuxInSample>& chunk, std::size_t index) {
  MinMax<double> range;
  for (const vqAuxInSample& sample : chunk.samples) {
    const double v = selectAuxInSignal(sample, index);
    if (!std::isnan(v)) range.update(v, v);
  }
  return range;
}

}  // namespace

void ConverterToPlainNumeric::visit(const vqNodeNone&) {
  VQLOG(warning) << "Warning: Returning EmptyNode. Value will be empty.";
}

void ConverterToPlainNumeric::visit(const vqData<std::string>& node) {
  if (const std::string* sample = newestSample(node)) *out_i << *sample;
}

void ConverterToPlainNumeric::visit(const vqData<CoreInteger>& node) {
  if (const CoreInteger* sample = newestSample(node)) print(out_i, "%lld", static_cast<long long>(sample->value));
}

void ConverterToPlainNumeric::visit(const vqData<std::uint64_t>& node) {
  if (const std::uint64_t* sample = newestSample(node)) {
    print(out_i, "%llu", static_cast<unsigned long long>(*sample));
  }
}

void ConverterToPlainNumeric::visit(const vqData<vqAuxInSample>& node) {
  const vqAuxInSample* sample = newestSample(node);
  if (sample == nullptr) return;
  // Any other channel gives both values: 0.5 and 1 become "0.500000, 1.000000".
  if (channel_i == 0 || channel_i == 1) {
    print(out_i, "%0.6f", channel_i == 0 ? sample->ch0 : sample->ch1);
  } else {
    print(out_i, "%0.6f, %0.6f", sample->ch0, sample->ch1);
  }
}

void ConverterToPlainNumeric::visit(const vqData<vqDioSample>& node) {
  if (const vqDioSample* sample = newestSample(node)) print(out_i, "%lu", static_cast<unsigned long>(sample->bits));
}

// A double in the digits that give it back exactly: fixed decimals read a
// femtosecond as zero.
void ConverterToPlainNumeric::visit(const vqData<CoreDouble>& node) {
  if (const CoreDouble* sample = newestSample(node)) print(out_i, "%.17g", sample->value);
}

void ConverterToPlainNumeric::visit(const vqData<vqPwaWave>& node) {
  if (const vqPwaWave* sample = newestSample(node)) print(out_i, "%.17g", sample->frequency);
}

void ConverterToWaveNumerical::visit(const vqNodeNone&) {
  VQLOG(error) << "Warning: Returning EmptyNode. Value will be empty.";
}

void ConverterToWaveNumerical::visit(const vqData<vqDemodSample>& node) { feed(node); }

void ConverterToWaveNumerical::visit(const vqData<CoreDouble>& node) { feed(node); }

void ConverterToWaveNumerical::visit(const vqData<vqAuxInSample>& node) { feed(node); }

template <typename T>
void ConverterToWaveNumerical::feed(const vqData<T>& node) {
  DataProcessorWaveNumerical* const p = processor_i;
  if (node.empty() || p == nullptr) return;
  const std::size_t index = checkedStreamIndex<T>(p->index());
  const double tb = node.getTimeBase();
  p->setPhysScaling(tb, 1.0);

  const std::uint64_t to = p->currentTimestamp();
  // A window of 10 with a time base of 0.5 reaches back 20 ticks, so 100 gives 80 and 15 gives 0.
  // The check below compares doubles first, because converting a NaN, infinite or too large value
  // to an integer is undefined.
  const double back = std::trunc(p->timeWindow() / tb);
  // A window that reaches before the first tick starts there.
  const std::uint64_t from = back >= 0 && back < double(to) ? to - std::uint64_t(back) : 0;
  SampleRanges<T> window(node, 1, from, to);
  // Without a sample in the window the processor keeps its data, unless it holds the last value:
  // then the newest sample becomes its single point, with its own older or newer timestamp, and a
  // NaN adds no point.
  if (window.count == 0) {
    if (!p->holdLastValue()) return;
    p->setData(1, false);
    T kept;
    auto& samples = node.chunks().back()->samples;
    // sampleValue takes a modifiable sample, so the node's last sample is copied into kept; a
    // chunk's sample is used in place.
    T& sample = samples.empty() ? (kept = node.lastSample()) : samples.back();
    const double v = sampleValue(sample, index);
    if (!std::isnan(v)) p->addValue(sample.timestamp, v);
    return;
  }
  // The count is scaled up from the span the samples cover to the whole window: 200 samples over
  // 1000 ticks of a 5000 tick window give 1000. A span of 0 would divide by zero, and long double
  // keeps the product from overflowing 64 bits.
  const std::uint64_t n = window.count;
  const std::uint64_t expected =
      window.span == 0 ? n : std::uint64_t((long double)(to - from) * (long double)n / (long double)window.span);
  const std::uint64_t width = std::uint64_t(std::max<std::int64_t>(p->transformation().width_i, 0));
  if (width < expected) {
    std::uint64_t start = from;
    // start is handed over as a variable and read again afterwards: when the processor continues
    // its data, the window is cut at start, so the loop below adds only what is left.
    if (p->tryContinue(start, std::size_t(width / 5), 5)) window.trimAfter(start);
  } else {
    p->setData(std::size_t(n), false);
  }
  for (const SampleRange<T>& r : window.ranges) {
    for (std::size_t i = r.begin; i < r.end; ++i) {
      T& sample = r[i];
      p->addValue(sample.timestamp, sampleValue(sample, index));
    }
  }
  if (p->firstLimit().scaling() != SCALING_FOLLOW) return;
  // Starting from an empty range lets old extremes drop out once their chunks have left the
  // window.
  p->valueRange() = MinMax<double>();
  for (const SampleRange<T>& r : window.ranges) {
    const MinMax<double> range = chunkRange(*r.chunk, index);
    if (!range.valid() || std::isnan(range.min()) || std::isnan(range.max())) continue;
    // A negative scaling turns the bounds round: 1 to 3 times -2 gives -2 and -6, swapped to -6
    // and -2.
    const double scaling = p->physYScaling();
    double lo = range.min() * scaling;
    double hi = range.max() * scaling;
    if (lo > hi) std::swap(lo, hi);
    p->valueRange().update(lo, hi);
  }
}

}  // namespace norvex
