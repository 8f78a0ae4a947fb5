// The converter object: scalars, the chunk header, the three streamed sample
// kinds and the shape every node kind shares.

#include "MATInterface.hpp"

#include "MATBuild.hpp"
#include "VQLogger.hpp"

#include <memory>
#include <type_traits>
#include <vector>

namespace norvex {

using detail::MATColumn;
using detail::matRow;

namespace {

const std::vector<std::string> kTimeFields{"trigger", "dataloss", "blockloss", "invalidtimestamp"};
const std::vector<std::string> kDemodFields{"timestamp", "x",      "y",      "frequency", "phase",
                                            "bits",      "auxin0", "auxin1", "time"};
const std::vector<std::string> kAuxInFields{"timestamp", "ch0", "ch1", "time"};
const std::vector<std::string> kDioFields{"timestamp", "bits", "time"};

}  // namespace

// ---- scalars

MATInterface::MATInterface(unsigned int value) : element_i(std::make_shared<MATArray<unsigned int>>("", value)) {}

MATInterface::MATInterface(unsigned char value) : element_i(std::make_shared<MATArray<unsigned char>>("", value)) {}

MATInterface::MATInterface(bool value) : element_i(std::make_shared<MATLogicArray<bool>>("", value)) {}

MATInterface::MATInterface(unsigned long value)
    : element_i(matRow(std::vector<unsigned long>{value}, mxUINT64_CLASS)) {}

MATInterface::MATInterface(const std::string& text) : element_i(std::make_shared<MATString>("", text)) {}

MATInterface::MATInterface(const ContinousTime& header) {
  auto time = std::make_shared<MATStruct>("", 1, 1, kTimeFields);
  MATColumn(*time, 0) << MATInterface(header.trigger).getElement() << MATInterface(header.dataloss).getElement()
                      << MATInterface(header.blockloss).getElement()
                      << MATInterface(header.invalidtimestamp).getElement();
  if (header.dataloss) VQLOG(warning) << "Data loss detected. Check data loss indicators.";
  if (header.invalidtimestamp) VQLOG(warning) << "Timestamp delta detected. Timestamp data may be invalid.";
  element_i = time;
}

// ---- streamed samples: one row per record field, the header last

DemodColumns::DemodColumns(const std::vector<vqDemodSample>& samples) {
  const std::size_t n = samples.size();
  for (auto* column : {&x, &y, &frequency, &phase, &auxin0, &auxin1}) column->reserve(n);
  timestamp.reserve(n);
  bits.reserve(n);
  for (const vqDemodSample& s : samples) {
    timestamp.push_back(s.timestamp);
    x.push_back(s.x);
    y.push_back(s.y);
    frequency.push_back(s.frequency);
    phase.push_back(s.phase);
    bits.push_back(s.bits);
    auxin0.push_back(s.auxin0);
    auxin1.push_back(s.auxin1);
  }
}

MATInterface::MATInterface(const vqDataChunk<vqDemodSample>& chunk, bool) {
  DemodColumns c(chunk.samples);
  auto result = std::make_shared<MATStruct>("", 1, 1, kDemodFields);
  MATColumn(*result, 0) << matRow(c.timestamp, mxUINT64_CLASS) << matRow(c.x, mxDOUBLE_CLASS)
                        << matRow(c.y, mxDOUBLE_CLASS) << matRow(c.frequency, mxDOUBLE_CLASS)
                        << matRow(c.phase, mxDOUBLE_CLASS) << matRow(c.bits, mxUINT32_CLASS)
                        << matRow(c.auxin0, mxDOUBLE_CLASS) << matRow(c.auxin1, mxDOUBLE_CLASS)
                        << MATInterface(chunk.header()).getElement();
  element_i = result;
}

namespace {

template <typename T, T vqDemodSample::*Field>
void fillDemod(const void* storage, std::size_t first, std::size_t count, void* out) {
  const vqDemodSample* sample = static_cast<const vqDemodSample*>(storage) + first;
  T* value = static_cast<T*>(out);
  for (std::size_t i = 0; i < count; ++i) value[i] = sample[i].*Field;
}

// The structure of a chunk held by a node: as the chunk constructor builds
// it, but the columns stay in the chunk's records until the file is written
// (no copy of them is made).
MATElementPtr gatheredDemodChunk(const std::shared_ptr<vqDataChunk<vqDemodSample>>& chunk) {
  using S = vqDemodSample;
  static constexpr double S::*kDoubles[6] = {&S::x, &S::y, &S::frequency, &S::phase, &S::auxin0, &S::auxin1};
  // Which double columns are all zero (the zero rule): one pass, ended as
  // soon as each has shown a value.
  bool zero[6] = {true, true, true, true, true, true};
  std::size_t open = 6;
  for (const S& sample : chunk->samples) {
    for (std::size_t k = 0; k < 6; ++k) {
      if (zero[k] && !(sample.*kDoubles[k] == 0)) {
        zero[k] = false;
        --open;
      }
    }
    if (open == 0) break;
  }
  const std::size_t n = chunk->samples.size();
  const void* storage = chunk->samples.data();
  const auto column = [&](MATArrayType_enum arrayClass, bool allZero, MATGatheredArray::Fill fill) {
    return std::make_shared<MATGatheredArray>(n, arrayClass, allZero, chunk, storage, fill);
  };
  auto result = std::make_shared<MATStruct>("", 1, 1, kDemodFields);
  MATColumn(*result, 0) << column(mxUINT64_CLASS, false, fillDemod<tickType, &S::timestamp>)
                        << column(mxDOUBLE_CLASS, zero[0], fillDemod<double, &S::x>)
                        << column(mxDOUBLE_CLASS, zero[1], fillDemod<double, &S::y>)
                        << column(mxDOUBLE_CLASS, zero[2], fillDemod<double, &S::frequency>)
                        << column(mxDOUBLE_CLASS, zero[3], fillDemod<double, &S::phase>)
                        << column(mxUINT32_CLASS, false, fillDemod<std::uint32_t, &S::bits>)
                        << column(mxDOUBLE_CLASS, zero[4], fillDemod<double, &S::auxin0>)
                        << column(mxDOUBLE_CLASS, zero[5], fillDemod<double, &S::auxin1>)
                        << MATInterface(chunk->header()).getElement();
  return result;
}

// A chunk of a node: demodulator records gathered where they are, any other
// kind through its chunk constructor.
template <typename T>
MATElementPtr chunkElement(const std::shared_ptr<vqDataChunk<T>>& chunk, bool recordFormat) {
  if constexpr (std::is_same<T, vqDemodSample>::value) {
    return gatheredDemodChunk(chunk);
  } else {
    return MATInterface(*chunk, recordFormat).getElement();
  }
}

}  // namespace

MATInterface::MATInterface(const vqDataChunk<vqAuxInSample>& chunk, bool) {
  std::vector<std::uint64_t> timestamp;
  std::vector<double> ch0, ch1;
  for (const vqAuxInSample& s : chunk.samples) {
    timestamp.push_back(s.timestamp);
    ch0.push_back(s.ch0);
    ch1.push_back(s.ch1);
  }
  auto result = std::make_shared<MATStruct>("", 1, 1, kAuxInFields);
  MATColumn(*result, 0) << matRow(timestamp, mxUINT64_CLASS) << matRow(ch0, mxDOUBLE_CLASS)
                        << matRow(ch1, mxDOUBLE_CLASS) << MATInterface(chunk.header()).getElement();
  element_i = result;
}

MATInterface::MATInterface(const vqDataChunk<vqDioSample>& chunk, bool) {
  std::vector<std::uint64_t> timestamp;
  std::vector<std::uint32_t> bits;
  for (const vqDioSample& s : chunk.samples) {
    timestamp.push_back(s.timestamp);
    bits.push_back(s.bits);
  }
  auto result = std::make_shared<MATStruct>("", 1, 1, kDioFields);
  MATColumn(*result, 0) << matRow(timestamp, mxUINT64_CLASS) << matRow(bits, mxUINT32_CLASS)
                        << MATInterface(chunk.header()).getElement();
  element_i = result;
}

// ---- the shape of a node

template <typename T>
MATInterface::MATInterface(const vqData<T>& node, bool useLatestIfEmpty) {
  const auto& chunks = node.chunks();
  const bool recordFormat = node.timestamped();
  if (chunks.empty()) {
    element_i = detail::emptyMATElement();
    return;
  }
  if (node.allChunks()) {
    if (chunks.size() == 1 && chunks.front()->samples.empty()) {
      element_i = std::make_shared<MATCell>("", 0, 0);
      return;
    }
    auto cell = std::make_shared<MATCell>("", 1, chunks.size());
    std::size_t column = 0;
    for (const auto& chunk : chunks) cell->addCell(0, column++, chunkElement(chunk, recordFormat));
    element_i = cell;
    return;
  }
  const vqDataChunk<T>& newest = *chunks.back();
  if (newest.samples.empty() && useLatestIfEmpty) {
    // A chunk of the latest record alone, with a reset header.
    vqDataChunk<T> latest;
    latest.samples.push_back(node.lastSample());
    element_i = MATInterface(latest, recordFormat).getElement();
    return;
  }
  element_i = chunkElement(chunks.back(), recordFormat);
}

template MATInterface::MATInterface(const vqData<vqDemodSample>&, bool);
template MATInterface::MATInterface(const vqData<vqAuxInSample>&, bool);
template MATInterface::MATInterface(const vqData<vqDioSample>&, bool);
template MATInterface::MATInterface(const vqData<vqScopeWave>&, bool);
template MATInterface::MATInterface(const vqData<vqPwaWave>&, bool);
template MATInterface::MATInterface(const vqData<CoreDouble>&, bool);
template MATInterface::MATInterface(const vqData<CoreInteger>&, bool);
template MATInterface::MATInterface(const vqData<std::uint64_t>&, bool);
template MATInterface::MATInterface(const vqData<std::string>&, bool);
template MATInterface::MATInterface(const vqData<vqTreeChanged>&, bool);
template MATInterface::MATInterface(const vqData<vqWaveProperty>&, bool);
template MATInterface::MATInterface(const vqData<CoreAsyncReply>&, bool);
template MATInterface::MATInterface(const vqData<vqAnyCluster>&, bool);

}  // namespace norvex
