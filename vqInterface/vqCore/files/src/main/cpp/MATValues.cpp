// Values, events and results: timestamped doubles and integers, unsigned
// 64-bit values, strings, tree changes, wave properties, asynchronous replies
// and result clusters. None of them carries the chunk header.

#include "MATBuild.hpp"
#include "MATInterface.hpp"

#include <memory>
#include <vector>

namespace norvex {

using detail::MATColumn;
using detail::matRow;

namespace {

const std::vector<std::string> kValueFields{"timestamp", "value"};
const std::vector<std::string> kTreeChangeFields{"action", "name"};
const std::vector<std::string> kWavePropertyFields{"timestamp", "id", "name", "status", "groupindex", "color"};
const std::vector<std::string> kAsyncReplyFields{"timestamp", "sampletimestamp", "command", "resultcode", "tag"};

// A 1 x 1 structure of a timestamp row and a value row.
template <typename Record, typename Value>
MATElementPtr timestampedValues(const std::vector<Record>& records, MATArrayType_enum valueClass) {
  std::vector<std::uint64_t> timestamps;
  std::vector<Value> values;
  timestamps.reserve(records.size());
  values.reserve(records.size());
  for (const Record& r : records) {
    timestamps.push_back(r.timestamp);
    values.push_back(r.value);
  }
  auto result = std::make_shared<MATStruct>("", 1, 1, kValueFields);
  MATColumn(*result, 0) << matRow(timestamps, mxUINT64_CLASS) << matRow(values, valueClass);
  return result;
}

}  // namespace

MATInterface::MATInterface(const vqDataChunk<CoreDouble>& chunk, bool)
    : element_i(timestampedValues<CoreDouble, double>(chunk.samples, mxDOUBLE_CLASS)) {}

MATInterface::MATInterface(const vqDataChunk<CoreInteger>& chunk, bool)
    : element_i(timestampedValues<CoreInteger, std::int64_t>(chunk.samples, mxINT64_CLASS)) {}

MATInterface::MATInterface(const vqDataChunk<std::uint64_t>& chunk, bool)
    : element_i(matRow(std::vector<std::uint64_t>(chunk.samples), mxUINT64_CLASS)) {}

// Strings are rows of their bytes, unchanged, in a 1 x n cell.
MATInterface::MATInterface(const vqDataChunk<std::string>& chunk, bool) {
  auto cell = std::make_shared<MATCell>("", 1, chunk.samples.size());
  std::size_t column = 0;
  for (const std::string& text : chunk.samples) {
    cell->addCell(0, column++, matRow(std::vector<unsigned char>(text.begin(), text.end()), mxUINT8_CLASS));
  }
  element_i = cell;
}

MATInterface::MATInterface(const vqDataChunk<vqTreeChanged>& chunk, bool) {
  const auto& records = chunk.samples;
  auto result = std::make_shared<MATStruct>("treechange", 1, records.size(), kTreeChangeFields);
  for (std::size_t i = 0; i < records.size(); ++i) {
    MATColumn(*result, i) << MATInterface(records[i].action).getElement() << MATInterface(records[i].name).getElement();
  }
  element_i = result;
}

MATInterface::MATInterface(const vqDataChunk<vqWaveProperty>& chunk, bool) {
  const auto& records = chunk.samples;
  auto result = std::make_shared<MATStruct>("waveproperty", 1, records.size(), kWavePropertyFields);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const vqWaveProperty& p = records[i];
    MATColumn(*result, i) << MATInterface(p.timestamp).getElement() << MATInterface(p.id).getElement()
                          << MATInterface(p.name).getElement() << MATInterface(p.status).getElement()
                          << MATInterface(p.groupindex).getElement() << MATInterface(p.color).getElement();
  }
  element_i = result;
}

MATInterface::MATInterface(const vqDataChunk<CoreAsyncReply>& chunk, bool) {
  const auto& records = chunk.samples;
  auto result = std::make_shared<MATStruct>("asyncreply", 1, records.size(), kAsyncReplyFields);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const CoreAsyncReply& r = records[i];
    MATColumn(*result, i) << MATInterface(r.timestamp).getElement() << MATInterface(r.sampletimestamp).getElement()
                          << MATInterface(static_cast<unsigned int>(r.command)).getElement()
                          << MATInterface(r.resultcode).getElement() << MATInterface(r.tag).getElement();
  }
  element_i = result;
}

// The fields are the timestamp and the names of the first cluster, in the
// order the cluster lists them; later clusters add none.
MATInterface::MATInterface(const vqDataChunk<vqAnyCluster>& chunk, bool) {
  const auto& clusters = chunk.samples;
  if (clusters.empty()) {
    element_i = detail::emptyMATElement();
    return;
  }
  std::vector<std::string> fields{"timestamp"};
  for (const auto& entry : clusters.front().elements) fields.push_back(entry.first);
  auto result = std::make_shared<MATStruct>("", 1, clusters.size(), fields);
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    const vqAnyCluster& cluster = clusters[i];
    MATColumn column(*result, i);
    column << MATInterface(cluster.timeStamp).getElement();
    for (std::size_t f = 1; f < fields.size(); ++f) {
      const auto found = cluster.elements.find(fields[f]);
      std::vector<double> values;
      if (found != cluster.elements.end()) values = found->second;
      column << matRow(values, mxDOUBLE_CLASS);
    }
  }
  element_i = result;
}

}  // namespace norvex
