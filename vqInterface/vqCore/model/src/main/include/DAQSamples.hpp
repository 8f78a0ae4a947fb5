#pragma once
// The sample kinds of the client data model: one record type per node kind.
// Samples are plain values; copying one copies its strings and vectors too.
// Field names are the names under which the file writers and the MATLAB
// gateway present them.

#include "vqAPI.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace norvex {

// Device clock ticks.
using tickType = std::uint64_t;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

struct CoreDouble {
  tickType timestamp = 0;
  double value = kNaN;
};

struct CoreInteger {
  tickType timestamp = 0;
  std::int64_t value = 0;
};

struct vqDemodSample {
  static constexpr std::size_t MAX_SIGNALS = 10;

  tickType timestamp = 0;
  double x = kNaN;
  double y = kNaN;
  double frequency = kNaN;
  double phase = kNaN;
  std::uint32_t bits = 0;
  std::uint32_t trigger = 0;
  double auxin0 = kNaN;
  double auxin1 = kNaN;
  // Derived on first need and kept; NaN means not computed yet.
  double r = kNaN;
  double theta = kNaN;

  double getR() {
    if (r != r) r = std::sqrt(x * x + y * y);
    return r;
  }
  double getTheta() {
    if (theta != theta) theta = std::atan2(y, x);
    return theta;
  }
  // Signals 0 x, 1 y, 2 r, 3 theta, 4 frequency, 5 phase, 6 auxin0,
  // 7 auxin1, 8 bits, 9 trigger. The caller keeps signal below MAX_SIGNALS.
  double signal(std::size_t index) {
    switch (index) {
      case 0: return x;
      case 1: return y;
      case 2: return getR();
      case 3: return getTheta();
      case 4: return frequency;
      case 5: return phase;
      case 6: return auxin0;
      case 7: return auxin1;
      case 8: return double(bits);
      default: return double(trigger);
    }
  }
};

struct vqAuxInSample {
  tickType timestamp = 0;
  double ch0 = kNaN;
  double ch1 = kNaN;
};

struct vqDioSample {
  tickType timestamp = 0;
  std::uint32_t bits = 0;
};

struct vqTreeChanged {
  tickType timestamp = 0;
  std::uint32_t action = 0;
  std::string name;
};

struct CoreAsyncReply {
  tickType timestamp = 0;
  tickType sampletimestamp = 0;
  std::uint16_t command = 0;
  std::uint32_t resultcode = 0;
  std::uint32_t tag = 0;
};

struct vqPwaSample {
  double binphase = kNaN;
  double x = kNaN;
  double y = kNaN;
  std::uint32_t countbin = 0;
  // Derived values, NaN until a reader computes them.
  double r = kNaN;
  double theta = kNaN;
};

struct vqPwaWave {
  tickType timestamp = 0;
  std::uint64_t samplecount = 0;
  double frequency = 0;
  std::uint32_t inputselect = 0;
  std::uint32_t oscselect = 0;
  std::uint32_t harmonic = 1;
  std::uint8_t type = 0;
  std::uint8_t mode = 0;
  std::uint8_t overflow = 0;
  std::uint8_t commensurable = 0;
  std::vector<vqPwaSample> bins;
};

struct vqScopeWave {
  static constexpr std::size_t MAX_CHANNELS = 4;

  vqScopeWave() = default;
  // From the records of API levels 4 and 5; timeBase is the receiving node's.
  // They never throw for bad content: they log and keep fewer or no samples.
  vqScopeWave(const VQScopeWave& record, double timeBase);
  vqScopeWave(const VQScopeWaveEx& record, double timeBase);
  // From the record of API level 1.
  vqScopeWave(const VQScopeWaveV1& record, double timeBase);

  tickType timestamp = 0;
  tickType firstTimestamp = 0;
  tickType triggertimestamp = 0;
  double dt = kNaN;
  std::uint64_t channelCount = 0;
  std::uint8_t channelenable[MAX_CHANNELS] = {0, 0, 0, 0};
  std::uint8_t channelinput[MAX_CHANNELS] = {0, 0, 0, 0};
  std::uint8_t triggerenable = 0;
  std::uint8_t triggerinput = 0;
  std::uint8_t channelbwlimit[MAX_CHANNELS] = {0, 0, 0, 0};
  std::uint8_t channelmath[MAX_CHANNELS] = {0, 0, 0, 0};
  float channelscaling[MAX_CHANNELS] = {kNaNf, kNaNf, kNaNf, kNaNf};
  double channeloffset[MAX_CHANNELS] = {kNaN, kNaN, kNaN, kNaN};
  std::uint32_t sequencenumber = 0;
  std::uint32_t segmentnumber = 0;
  std::uint32_t blocknumber = 0;
  std::uint64_t totalsamples = 0;
  std::uint8_t datatransfermode = 0;
  std::uint8_t blockmarker = 0;
  std::uint8_t flags = 0;
  std::uint8_t sampleFormat = 0;
  std::uint64_t samplesPerChannel = 0;
  std::vector<std::int16_t> wave16;
  std::vector<std::int32_t> wave32;
  double timeBase = 0;

  bool interleaved() const { return (sampleFormat & 0x4) != 0; }
  // Where channel c lies in the raw samples: first index and step. Throws
  // VQException for a channel above 3.
  void getChannelOffset(std::size_t channel, std::size_t& start, std::size_t& step) const;
  // One past the last raw index of the channel, never beyond the samples held.
  std::size_t channelEnd(std::size_t channel, std::size_t start, std::size_t stored) const;
};

struct vqWaveProperty {
  tickType timestamp = 0;
  std::string name;
  std::uint64_t id = 0;
  std::uint32_t status = 0;
  std::uint32_t groupindex = 0;
  std::uint32_t color = 0;
};

struct vqAnyCluster {
  tickType timeStamp = 0;
  std::unordered_map<std::string, std::vector<double>> elements;

  // Adds a copy of `values` under `name`; a name present already keeps its
  // vector.
  void addElement(const std::string& name, const std::vector<double>& values) { elements.emplace(name, values); }

  // Rescales the vector `yName` against `reference`, whose vectors are first
  // interpolated to this cluster's abscissa `xName`. Modes: 0 subtract,
  // 1 divide, 2 real and 3 imaginary part of the complex quotient (with the
  // "y" or "x" vector as the other part), 4 subtract where the reference is
  // not 0; anything missing or of unequal length leaves the cluster as it is.
  void normalize(const vqAnyCluster& reference, const std::string& xName, const std::string& yName, std::int64_t mode);

  // Adds `name` as `count` NaN values; an existing element stays as it is.
  // A template, so that a braced list ({9}) still picks the vector form.
  template <typename Count, typename = std::enable_if_t<std::is_integral<Count>::value>>
  void addElement(const std::string& name, Count count) {
    if (elements.count(name) == 0) elements.emplace(name, std::vector<double>(static_cast<std::size_t>(count), kNaN));
  }
  // Stores `value` at `index` of `name`: VQException "Key not found." for a
  // missing element, std::out_of_range past its end.
  void assign(const std::string& name, double value, std::uint64_t index);
  // Unwraps `name` in place across its entries, skipping NaN (points not yet
  // measured); "Key not found." when missing.
  void phaseUnwrap(const std::string& name);
};

// Where a kind keeps its device timestamp; the two kinds without one have
// no overload, so generic code asks hasSampleTime<T>.
#define NORVEX_SAMPLE_TIME(Kind, field)                    \
  inline tickType& sampleTime(Kind& s) { return s.field; } \
  inline tickType sampleTime(const Kind& s) { return s.field; }
NORVEX_SAMPLE_TIME(CoreDouble, timestamp)
NORVEX_SAMPLE_TIME(CoreInteger, timestamp)
NORVEX_SAMPLE_TIME(vqDemodSample, timestamp)
NORVEX_SAMPLE_TIME(vqAuxInSample, timestamp)
NORVEX_SAMPLE_TIME(vqDioSample, timestamp)
NORVEX_SAMPLE_TIME(vqTreeChanged, timestamp)
NORVEX_SAMPLE_TIME(CoreAsyncReply, timestamp)
NORVEX_SAMPLE_TIME(vqPwaWave, timestamp)
NORVEX_SAMPLE_TIME(vqScopeWave, timestamp)
NORVEX_SAMPLE_TIME(vqWaveProperty, timestamp)
NORVEX_SAMPLE_TIME(vqAnyCluster, timeStamp)
#undef NORVEX_SAMPLE_TIME

template <typename T>
struct hasSampleTime : std::true_type {};
template <>
struct hasSampleTime<std::string> : std::false_type {};
template <>
struct hasSampleTime<std::uint64_t> : std::false_type {};

// Wrap-safe time order: a lies before b when b − a, read as a signed
// number, is positive.
template <typename T>
struct TimeStampLess {
  static bool before(tickType a, tickType b) { return std::int64_t(b - a) > 0; }
  bool operator()(const T& a, tickType b) const { return before(sampleTime(a), b); }
  bool operator()(tickType a, const T& b) const { return before(a, sampleTime(b)); }
  bool operator()(const T& a, const T& b) const { return before(sampleTime(a), sampleTime(b)); }
};

// The kinds an even grid of samples makes a stream, in one list: their
// appends look for gaps, their windows tell the loss inside them, a poll's
// loss flags reach them, and the clients' polls carry their ends on.
template <typename... Kinds>
struct SampleKinds {
  template <typename T>
  static constexpr bool holds = (std::is_same<T, Kinds>::value || ...);
  // Calls with(K()) for each kind K.
  template <typename With>
  static void each(With with) {
    (with(Kinds()), ...);
  }
};
using StreamKinds = SampleKinds<vqDemodSample, vqAuxInSample, vqDioSample>;

}  // namespace norvex
