// Scope and pulse-width waves: a chunk becomes a 1 x W structure array, one
// element per wave, without a header field.

#include "MATBuild.hpp"
#include "MATInterface.hpp"
#include "VQException.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace norvex {

using detail::MATColumn;
using detail::matRow;

namespace {

const std::vector<std::string> kScopeFields{"wave",           "timestamp",    "triggertimestamp", "dt",
                                            "channelenable",  "channelinput", "triggerenable",    "triggerinput",
                                            "channelbwlimit", "channelmath",  "channelscaling",   "sequencenumber",
                                            "segmentnumber",  "blocknumber",  "totalsamples",     "datatransfermode",
                                            "blockmarker",    "flags",        "sampleFormat"};
const std::vector<std::string> kLegacyScopeFields{"dt", "scopechannel", "triggerchannel", "bwlimit", "wave"};
const std::vector<std::string> kPwaFields{"timestamp", "samplecount", "inputselect", "oscelect", "harmonic",
                                          "frequency", "type",        "mode",        "overflow", "commensurable",
                                          "binphase",  "x",           "y",           "countbin"};

template <typename T, std::size_t N>
MATElementPtr rowOf(const T (&values)[N], MATArrayType_enum arrayClass) {
  return matRow(std::vector<T>(values, values + N), arrayClass);
}

// rows x cols samples, column after column, from what the wave holds; a wave
// that holds fewer samples than its counts say is filled up with zeros, and
// samples beyond the counts are left out.
template <typename S>
MATElementPtr sampleMatrix(const std::vector<S>& samples, std::uint64_t rows, std::uint64_t cols,
                           MATArrayType_enum arrayClass) {
  const std::uint64_t maxDimension = std::numeric_limits<std::int32_t>::max();
  const std::uint64_t maxBytes = std::numeric_limits<std::uint32_t>::max();
  if (rows > maxDimension || cols > maxDimension || rows * cols > maxBytes / sizeof(S)) {
    VQ_THROW(VQException("Scope wave of " + std::to_string(rows) + " x " + std::to_string(cols) +
                         " samples is larger than a MAT file element can hold."));
  }
  const std::size_t count = std::size_t(rows * cols);
  std::vector<S> values;
  values.reserve(count);
  values.assign(samples.begin(), samples.begin() + std::min(count, samples.size()));
  values.resize(count, S(0));
  return std::make_shared<MATArray<S>>("", std::size_t(rows), std::size_t(cols), arrayClass, values);
}

// Bit 2 of the sample format: one column per sampling instant instead of one
// column per channel.
MATElementPtr scopeMatrix(const vqScopeWave& wave) {
  const unsigned format = wave.sampleFormat & 0x3u;
  if (format > 1) {
    VQ_THROW(VQException("Not supported scope sample format " + std::to_string(unsigned(wave.sampleFormat))));
  }
  std::uint64_t rows = wave.samplesPerChannel;
  std::uint64_t cols = wave.channelCount;
  if (wave.interleaved()) std::swap(rows, cols);
  if (format == 0) return sampleMatrix(wave.wave16, rows, cols, mxINT16_CLASS);
  return sampleMatrix(wave.wave32, rows, cols, mxINT32_CLASS);
}

void addScopeWave(MATStruct& target, std::size_t column, const vqScopeWave& w) {
  MATColumn(target, column) << scopeMatrix(w) << MATInterface(w.timestamp).getElement()
                            << MATInterface(w.triggertimestamp).getElement()
                            << matRow(std::vector<double>{w.dt}, mxDOUBLE_CLASS)
                            << rowOf(w.channelenable, mxUINT8_CLASS) << rowOf(w.channelinput, mxUINT8_CLASS)
                            << MATInterface(w.triggerenable).getElement() << MATInterface(w.triggerinput).getElement()
                            << rowOf(w.channelbwlimit, mxUINT8_CLASS) << rowOf(w.channelmath, mxUINT8_CLASS)
                            << rowOf(w.channelscaling, mxSINGLE_CLASS) << MATInterface(w.sequencenumber).getElement()
                            << MATInterface(w.segmentnumber).getElement() << MATInterface(w.blocknumber).getElement()
                            << MATInterface(w.totalsamples).getElement()
                            << MATInterface(w.datatransfermode).getElement() << MATInterface(w.blockmarker).getElement()
                            << MATInterface(w.flags).getElement() << MATInterface(w.sampleFormat).getElement();
}

// The layout of the legacy scope record: channel 0 only, 16-bit samples in
// one row whatever the sample format says.
void addLegacyScopeWave(MATStruct& target, std::size_t column, const vqScopeWave& w) {
  std::vector<std::int16_t> samples(w.wave16);
  MATColumn(target, column) << matRow(std::vector<double>{w.dt}, mxDOUBLE_CLASS)
                            << MATInterface(w.channelinput[0]).getElement() << MATInterface(w.triggerinput).getElement()
                            << MATInterface(w.channelbwlimit[0]).getElement() << matRow(samples, mxINT16_CLASS);
}

void addPwaWave(MATStruct& target, std::size_t column, const vqPwaWave& w) {
  std::vector<double> binphase, x, y;
  std::vector<std::uint32_t> countbin;
  for (const vqPwaSample& bin : w.bins) {
    binphase.push_back(bin.binphase);
    x.push_back(bin.x);
    y.push_back(bin.y);
    countbin.push_back(bin.countbin);
  }
  MATColumn(target, column) << MATInterface(w.timestamp).getElement() << MATInterface(w.samplecount).getElement()
                            << MATInterface(w.inputselect).getElement() << MATInterface(w.oscselect).getElement()
                            << MATInterface(w.harmonic).getElement()
                            << matRow(std::vector<double>{w.frequency}, mxDOUBLE_CLASS)
                            << MATInterface(w.type).getElement() << MATInterface(w.mode).getElement()
                            << MATInterface(w.overflow).getElement() << MATInterface(w.commensurable).getElement()
                            << matRow(binphase, mxDOUBLE_CLASS) << matRow(x, mxDOUBLE_CLASS)
                            << matRow(y, mxDOUBLE_CLASS) << matRow(countbin, mxUINT32_CLASS);
}

}  // namespace

MATInterface::MATInterface(const vqDataChunk<vqScopeWave>& chunk, bool recordFormat) {
  const auto& waves = chunk.samples;
  auto result = std::make_shared<MATStruct>("", 1, waves.size(), recordFormat ? kScopeFields : kLegacyScopeFields);
  for (std::size_t i = 0; i < waves.size(); ++i) {
    if (recordFormat) {
      addScopeWave(*result, i, waves[i]);
    } else {
      addLegacyScopeWave(*result, i, waves[i]);
    }
  }
  element_i = result;
}

MATInterface::MATInterface(const vqDataChunk<vqPwaWave>& chunk, bool) {
  const auto& waves = chunk.samples;
  auto result = std::make_shared<MATStruct>("", 1, waves.size(), kPwaFields);
  for (std::size_t i = 0; i < waves.size(); ++i) addPwaWave(*result, i, waves[i]);
  element_i = result;
}

}  // namespace norvex
