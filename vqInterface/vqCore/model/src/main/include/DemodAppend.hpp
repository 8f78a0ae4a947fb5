#pragma once
// The append of demodulator records, open to storage other than a node's
// chunk: the Python client writes polled samples straight into the columns
// it hands to numpy.

#include "DAQChunk.hpp"
#include "DAQSamples.hpp"
#include "vqAPI.h"

#include <cstddef>

namespace norvex {

// Where a demodulator append puts its samples: a node's latest chunk, or
// storage of a client that hands the samples on in a layout of its own.
class DemodSampleSink {
public:
  DemodSampleSink() = default;
  DemodSampleSink(const DemodSampleSink&) = delete;
  DemodSampleSink& operator=(const DemodSampleSink&) = delete;
  virtual ~DemodSampleSink() = default;
  virtual bool empty() const = 0;
  // Room for `count` more samples.
  virtual void reserve(std::size_t count) = 0;
  virtual void append(const VQDemodSample* records, std::size_t count) = 0;
  // `count` placeholders (no values) at from + interval, from + 2 interval, ...
  virtual void appendHoles(tickType from, tickType interval, tickType count) = 0;
};

// The demodulator records of `event` appended to `sink`, gaps detected and
// filled as the chunk `header` asks, the header following: the appendData
// of a demodulator node.
void appendDemodEvent(ContinousTime& header, DemodSampleSink& sink, const VQEvent& event);

}  // namespace norvex
