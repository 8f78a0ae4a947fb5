// Every node kind as a MATLAB array. A node without chunks is an empty
// double; a node of separate results (all chunks flag) is a cell with one
// entry per chunk, oldest first; any other node shows its newest chunk only.

#include "MatlabInterface.hpp"

#include "MatlabBuild.hpp"
#include "VQException.hpp"

#include <algorithm>
#include <string>

namespace norvex {

using namespace detail;

namespace {

// Applies the chunk rule for every node kind; chunkArray turns one chunk into an array. With three
// chunks, an all-chunks node gives a 1 x 3 cell, any other node the bare array of the third chunk.
template <typename T, typename ChunkArray>
mxArray* nodeArray(const vqData<T>& node, ChunkArray chunkArray) {
  const auto& chunks = node.chunks();
  if (chunks.empty()) return emptyDouble();
  if (!node.allChunks()) return chunkArray(*chunks.back());
  // A lone chunk without samples gives a 0 x 0 cell, not a 1 x 1 cell around an empty result.
  // Among several chunks an empty one keeps its place.
  if (chunks.size() == 1 && chunks.front()->samples.empty()) return mxCreateCellMatrix(0, 0);
  mxArray* cell = mxCreateCellMatrix(1, static_cast<mwSize>(chunks.size()));
  mwIndex i = 0;
  // The cell takes ownership of each array without copying it.
  for (const auto& chunk : chunks) mxSetCell(cell, i++, chunkArray(*chunk));
  return cell;
}

// A timestamp row and a value row in a 1 x 1 structure, or the values alone
// for nodes of the legacy records, which carry no timestamps.
template <typename Value, typename Record>
mxArray* valueChunk(const vqDataChunk<Record>& chunk, bool recordFormat) {
  const auto& records = chunk.samples;
  if (!recordFormat) {
    // rowOf would make this 1 x 0; the bare form reports an empty chunk as 0 x 0. The structure
    // form below does keep 1 x 0 rows.
    if (records.empty()) return emptyOf<Value>();
    return rowOf<Value>(records, [](const Record& r) { return r.value; });
  }
  mxArray* result = structOf(1, {"timestamp", "value"});
  // Both rows come from the same records in the same order, so timestamp(k) belongs to value(k).
  StructFields(result, 0) << rowOf<std::uint64_t>(records, [](const Record& r) { return r.timestamp; })
                          << rowOf<Value>(records, [](const Record& r) { return r.value; });
  return result;
}

// Each string becomes one uint8 row in its own cell entry. The length comes from the string's
// size, so zero bytes inside the data survive, unlike in a char array made by text().
mxArray* byteArrayChunk(const vqDataChunk<std::string>& chunk) {
  mxArray* cell = mxCreateCellMatrix(1, static_cast<mwSize>(chunk.samples.size()));
  mwIndex i = 0;
  for (const std::string& bytes : chunk.samples) {
    std::uint8_t* data = nullptr;
    mxArray* row = bytes.empty() ? emptyOf<std::uint8_t>() : matrix<std::uint8_t>(1, bytes.size(), data);
    // For an empty string data is still null, but the range is empty too and nothing is written.
    std::copy(bytes.begin(), bytes.end(), data);
    mxSetCell(cell, i++, row);
  }
  return cell;
}

// Without samples the result is 0 x 0 of class uint64, so the class stays the same as for a filled
// chunk.
mxArray* unsignedChunk(const vqDataChunk<std::uint64_t>& chunk) {
  if (chunk.samples.empty()) return emptyOf<std::uint64_t>();
  return rowOf<std::uint64_t>(chunk.samples, [](std::uint64_t v) { return v; });
}

// One 1 x 1 structure holds a row per channel, and the chunk header becomes the nested structure
// "time". A chunk without samples gives 1 x 0 rows but still carries its header.
mxArray* auxInChunk(const vqDataChunk<vqAuxInSample>& chunk) {
  const auto& s = chunk.samples;
  mxArray* result = structOf(1, {"timestamp", "ch0", "ch1", "time"});
  StructFields(result, 0) << rowOf<std::uint64_t>(s, [](const vqAuxInSample& r) { return r.timestamp; })
                          << rowOf<double>(s, [](const vqAuxInSample& r) { return r.ch0; })
                          << rowOf<double>(s, [](const vqAuxInSample& r) { return r.ch1; })
                          << Interface(chunk.header()).array();
  return result;
}

// Same layout as the auxiliary input chunk: rows over all samples, plus the header as a nested
// structure in the last field.
mxArray* dioChunk(const vqDataChunk<vqDioSample>& chunk) {
  const auto& s = chunk.samples;
  mxArray* result = structOf(1, {"timestamp", "bits", "time"});
  StructFields(result, 0) << rowOf<std::uint64_t>(s, [](const vqDioSample& r) { return r.timestamp; })
                          << rowOf<std::uint32_t>(s, [](const vqDioSample& r) { return r.bits; })
                          << Interface(chunk.header()).array();
  return result;
}

// Here each record is one structure element, so a chunk of three changes gives a 1 x 3 structure
// and an empty chunk a 1 x 0 structure with the same field names.
mxArray* treeChangeChunk(const vqDataChunk<vqTreeChanged>& chunk) {
  mxArray* result = structOf(chunk.samples.size(), {"action", "name"});
  for (std::size_t i = 0; i < chunk.samples.size(); ++i) {
    const vqTreeChanged& r = chunk.samples[i];
    // A new StructFields per element restarts the field counter at zero.
    StructFields(result, i) << scalar<std::uint32_t>(r.action) << text(r.name);
  }
  return result;
}

// One structure element per record. The values must be appended in the order of the names in
// structOf, because nothing checks a value against its field name.
mxArray* wavePropertyChunk(const vqDataChunk<vqWaveProperty>& chunk) {
  mxArray* result = structOf(chunk.samples.size(), {"timestamp", "id", "name", "status", "groupindex", "color"});
  for (std::size_t i = 0; i < chunk.samples.size(); ++i) {
    const vqWaveProperty& r = chunk.samples[i];
    StructFields(result, i) << scalar<std::uint64_t>(r.timestamp) << scalar<std::uint64_t>(r.id) << text(r.name)
                            << scalar<std::uint32_t>(r.status) << scalar<std::uint32_t>(r.groupindex)
                            << scalar<std::uint32_t>(r.color);
  }
  return result;
}

// One structure element per reply, in stored order. The template argument of scalar fixes the
// MATLAB class of each field, whatever integer type the record uses.
mxArray* asyncReplyChunk(const vqDataChunk<CoreAsyncReply>& chunk) {
  mxArray* result = structOf(chunk.samples.size(), {"timestamp", "sampletimestamp", "command", "resultcode", "tag"});
  for (std::size_t i = 0; i < chunk.samples.size(); ++i) {
    const CoreAsyncReply& r = chunk.samples[i];
    StructFields(result, i) << scalar<std::uint64_t>(r.timestamp) << scalar<std::uint64_t>(r.sampletimestamp)
                            << scalar<std::uint64_t>(r.command) << scalar<std::uint64_t>(r.resultcode)
                            << scalar<std::uint32_t>(r.tag);
  }
  return result;
}

// Gives the Interface constructors, overloaded by chunk type, the function form nodeArray expects.
// The Interface is a temporary; the array pointer is what leaves.
template <typename T>
mxArray* wideChunk(const vqDataChunk<T>& chunk, bool recordFormat) {
  return Interface(chunk, recordFormat).array();
}

}  // namespace

// ---- Chunks of the sample and wave kinds

Interface::Interface(const vqDataChunk<vqDemodSample>& chunk, bool) {
  // The flag is ignored: these samples have the same structure whether or not the node is
  // timestamped.
  const auto& s = chunk.samples;
  array_i = structOf(1, {"timestamp", "x", "y", "frequency", "phase", "bits", "trigger", "auxin0", "auxin1", "time"});
  // One counter runs through both branches below. Each must append exactly nine arrays, or "time"
  // would not land in the tenth field.
  StructFields fields(array_i, 0);
  if (s.empty()) {
    fields << emptyOf<std::uint64_t>() << emptyDouble() << emptyDouble() << emptyDouble() << emptyDouble()
           << emptyOf<std::int32_t>() << emptyOf<std::int32_t>() << emptyDouble() << emptyDouble();
  } else {
    // One pass over the samples fills the nine rows.
    const std::size_t n = s.size();
    // The pointer types choose the MATLAB classes, since matrix() deduces its element type from
    // them.
    std::uint64_t* timestamp = nullptr;
    double *x = nullptr, *y = nullptr, *frequency = nullptr, *phase = nullptr, *auxin0 = nullptr, *auxin1 = nullptr;
    std::uint32_t *bits = nullptr, *trigger = nullptr;
    // Each matrix() call sets its pointer and hands the array to the structure. The structure
    // holds that same array, not a copy, so the pointers stay valid for the loop below.
    fields << matrix(1, n, timestamp) << matrix(1, n, x) << matrix(1, n, y) << matrix(1, n, frequency)
           << matrix(1, n, phase) << matrix(1, n, bits) << matrix(1, n, trigger) << matrix(1, n, auxin0)
           << matrix(1, n, auxin1);
    for (std::size_t i = 0; i < n; ++i) {
      const vqDemodSample& r = s[i];
      timestamp[i] = r.timestamp;
      x[i] = r.x;
      y[i] = r.y;
      frequency[i] = r.frequency;
      phase[i] = r.phase;
      bits[i] = r.bits;
      trigger[i] = r.trigger;
      auxin0[i] = r.auxin0;
      auxin1[i] = r.auxin1;
    }
  }
  fields << Interface(chunk.header()).array();
}

namespace {

// rows x cols samples filled column after column in stored order; samples
// beyond the matrix are left out, a short wave leaves zeros.
template <typename S>
mxArray* waveMatrix(const std::vector<S>& samples, std::size_t rows, std::size_t cols) {
  // MATLAB stores matrices column by column, so a straight copy does the layout. With 2 rows and 3
  // columns, samples 1 to 6 become the columns (1,2), (3,4) and (5,6).
  S* data = nullptr;
  mxArray* array = matrix<S>(rows, cols, data);
  // Bounds the copy by both sides: 4 samples for a 2 x 3 matrix fill two columns and leave the
  // third zero, while 8 samples lose their last two.
  const std::size_t count = std::min(samples.size(), rows * cols);
  if (count > 0) std::copy(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(count), data);
  return array;
}

// Format 0: one column per channel; bit 2 (format 4): one row per channel.
// The 32-bit formats 1 and 5 give an int32 matrix of the same shape.
mxArray* scopeWaveMatrix(const vqScopeWave& w) {
  // With 1000 samples per channel and 2 channels, format 0 gives 1000 x 2, so the stored data is
  // read as one whole channel after the other. Format 4 gives 2 x 1000, where consecutive samples
  // alternate between the channels.
  std::size_t rows = std::size_t(w.samplesPerChannel);
  std::size_t cols = std::size_t(w.channelCount);
  // The whole value is compared, not single bits, so any other format, such as 2, is refused by
  // the exception.
  switch (w.sampleFormat) {
    case 0: return waveMatrix(w.wave16, rows, cols);
    case 4: return waveMatrix(w.wave16, cols, rows);
    case 1: return waveMatrix(w.wave32, rows, cols);
    case 5: return waveMatrix(w.wave32, cols, rows);
    default: VQ_THROW(VQException("Not supported scope sample format " + std::to_string(unsigned(w.sampleFormat))));
  }
}

// The order is binding: the constructor below appends 20 values by position, so a name added or
// moved here needs the same change there.
const std::vector<const char*> kScopeFields{
    "wave",           "timestamp",     "triggertimestamp", "dt",           "channelenable",    "channelinput",
    "triggerenable",  "triggerinput",  "channelbwlimit",   "channelmath",  "channelscaling",   "channeloffset",
    "sequencenumber", "segmentnumber", "blocknumber",      "totalsamples", "datatransfermode", "blockmarker",
    "flags",          "sampleFormat"};
// The five fields of the older form, again in the order in which the constructor appends them.
const std::vector<const char*> kLegacyScopeFields{"dt", "scopechannel", "triggerchannel", "bwlimit", "wave"};

}  // namespace

Interface::Interface(const vqDataChunk<vqScopeWave>& chunk, bool recordFormat) {
  const auto& waves = chunk.samples;
  // One structure element per wave; the format chosen here must be the one the loop fills, hence
  // the same flag in both places.
  array_i = structOf(waves.size(), recordFormat ? kScopeFields : kLegacyScopeFields);
  for (std::size_t i = 0; i < waves.size(); ++i) {
    const vqScopeWave& w = waves[i];
    StructFields fields(array_i, i);
    // The older form describes a single channel: it takes entry 0 of the per-channel settings and
    // gives the 16-bit samples as one row, without looking at sampleFormat or channelCount.
    if (!recordFormat) {
      fields << scalar<double>(w.dt) << scalar<std::uint32_t>(w.channelinput[0])
             << scalar<std::uint32_t>(w.triggerinput) << scalar<std::uint32_t>(w.channelbwlimit[0])
             << rowOf<std::int16_t>(w.wave16, [](std::int16_t v) { return v; });
      continue;
    }
    // The matrix orientation depends on sampleFormat, which is also passed on as the last field so
    // that scripts can tell the two apart. The per-channel settings become rows as long as the
    // record's fixed arrays, whatever channelCount says.
    fields << scopeWaveMatrix(w) << scalar<std::uint64_t>(w.timestamp) << scalar<std::uint64_t>(w.triggertimestamp)
           << scalar<double>(w.dt) << rowOf(w.channelenable) << rowOf(w.channelinput)
           << scalar<std::uint8_t>(w.triggerenable) << scalar<std::uint8_t>(w.triggerinput) << rowOf(w.channelbwlimit)
           << rowOf(w.channelmath) << rowOf(w.channelscaling) << rowOf(w.channeloffset)
           << scalar<std::uint32_t>(w.sequencenumber) << scalar<std::uint32_t>(w.segmentnumber)
           << scalar<std::uint32_t>(w.blocknumber) << scalar<std::uint64_t>(w.totalsamples)
           << scalar<std::uint8_t>(w.datatransfermode) << scalar<std::uint8_t>(w.blockmarker)
           << scalar<std::uint8_t>(w.flags) << scalar<std::uint8_t>(w.sampleFormat);
  }
}

// One structure element per wave; the flag has no effect here.
Interface::Interface(const vqDataChunk<vqPwaWave>& chunk, bool) {
  const auto& waves = chunk.samples;
  array_i = structOf(waves.size(), {"timestamp", "samplecount", "inputselect", "oscselect", "harmonic", "frequency",
                                    "type", "mode", "overflow", "commensurable", "binphase", "x", "y", "countbin"});
  for (std::size_t i = 0; i < waves.size(); ++i) {
    const vqPwaWave& w = waves[i];
    // The last four fields each make one pass over the same bins, so index k in binphase, x, y and
    // countbin refers to the same bin. A wave without bins gives 1 x 0 rows.
    StructFields(array_i, i) << scalar<std::uint64_t>(w.timestamp) << scalar<std::uint64_t>(w.samplecount)
                             << scalar<std::uint32_t>(w.inputselect) << scalar<std::uint32_t>(w.oscselect)
                             << scalar<std::uint32_t>(w.harmonic) << scalar<double>(w.frequency)
                             << scalar<std::uint8_t>(w.type) << scalar<std::uint8_t>(w.mode)
                             << scalar<std::uint8_t>(w.overflow) << scalar<std::uint8_t>(w.commensurable)
                             << rowOf<double>(w.bins, [](const vqPwaSample& b) { return b.binphase; })
                             << rowOf<double>(w.bins, [](const vqPwaSample& b) { return b.x; })
                             << rowOf<double>(w.bins, [](const vqPwaSample& b) { return b.y; })
                             << rowOf<std::uint32_t>(w.bins, [](const vqPwaSample& b) { return b.countbin; });
  }
}

// The fields are the timestamp and the names of the first cluster, in the
// order its table lists them; names only later clusters carry are left out.
Interface::Interface(const vqDataChunk<vqAnyCluster>& chunk, bool) {
  const auto& clusters = chunk.samples;
  // Without a first cluster there are no names to build a structure from, so the result is an
  // empty uint64 array instead.
  if (clusters.empty()) {
    array_i = emptyOf<std::uint64_t>();
    return;
  }
  std::vector<std::string> names;
  for (const auto& entry : clusters.front().elements) names.push_back(entry.first);
  std::vector<const char*> fields{"timestamp"};
  // Runs after names is complete, because the pointers lead into its strings and a growing vector
  // could move them.
  for (const std::string& name : names) fields.push_back(name.c_str());
  array_i = structOf(clusters.size(), fields);
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    const vqAnyCluster& cluster = clusters[i];
    StructFields element(array_i, i);
    element << scalar<std::uint64_t>(cluster.timeStamp);
    // Walks the names of the first cluster, not those of this one, so that values meet their
    // fields. If the first cluster has a and b and the second b and c, the second element gets an
    // empty a and its own b; c is dropped.
    for (const std::string& name : names) {
      const auto found = cluster.elements.find(name);
      if (found == cluster.elements.end()) {
        // The placeholder also advances the field counter; skipping it would put the next value
        // into this field.
        element << emptyDouble();
      } else {
        element << rowOf<double>(found->second, [](double v) { return v; });
      }
    }
  }
}

// ---- Nodes

void MatlabVisitor::visit(const vqNodeNone&) { array_i = emptyDouble(); }

// Samples are handled as raw bytes, so scripts get uint8 rows and not char arrays.
void MatlabVisitor::visit(const vqData<std::string>& node) { array_i = nodeArray(node, byteArrayChunk); }

void MatlabVisitor::visit(const vqData<CoreInteger>& node) {
  // The flag belongs to the node, so all its chunks take the same form: a structure with
  // timestamps, or the bare int64 row.
  const bool recordFormat = node.timestamped();
  array_i = nodeArray(node,
                      [&](const vqDataChunk<CoreInteger>& c) { return valueChunk<std::int64_t>(c, recordFormat); });
}

// These samples are plain numbers without a timestamp, so no structure form exists for them.
void MatlabVisitor::visit(const vqData<std::uint64_t>& node) { array_i = nodeArray(node, unsignedChunk); }

void MatlabVisitor::visit(const vqData<vqDemodSample>& node) {
  array_i = nodeArray(node, [&](const vqDataChunk<vqDemodSample>& c) { return wideChunk(c, node.timestamped()); });
}

void MatlabVisitor::visit(const vqData<vqAuxInSample>& node) { array_i = nodeArray(node, auxInChunk); }

void MatlabVisitor::visit(const vqData<vqDioSample>& node) { array_i = nodeArray(node, dioChunk); }

// Works as for integers, with double values. The lambda may capture by reference because nodeArray
// calls it before returning.
void MatlabVisitor::visit(const vqData<CoreDouble>& node) {
  const bool recordFormat = node.timestamped();
  array_i = nodeArray(node, [&](const vqDataChunk<CoreDouble>& c) { return valueChunk<double>(c, recordFormat); });
}

void MatlabVisitor::visit(const vqData<vqPwaWave>& node) {
  array_i = nodeArray(node, [&](const vqDataChunk<vqPwaWave>& c) { return wideChunk(c, node.timestamped()); });
}

// Here the flag matters: it selects between the full field list and the older five fields.
void MatlabVisitor::visit(const vqData<vqScopeWave>& node) {
  array_i = nodeArray(node, [&](const vqDataChunk<vqScopeWave>& c) { return wideChunk(c, node.timestamped()); });
}

void MatlabVisitor::visit(const vqData<vqTreeChanged>& node) { array_i = nodeArray(node, treeChangeChunk); }

void MatlabVisitor::visit(const vqData<vqWaveProperty>& node) { array_i = nodeArray(node, wavePropertyChunk); }

// In an all-chunks node each chunk takes its names from its own first cluster, so the cell entries
// may differ in their fields.
void MatlabVisitor::visit(const vqData<vqAnyCluster>& node) {
  array_i = nodeArray(node, [&](const vqDataChunk<vqAnyCluster>& c) { return wideChunk(c, node.timestamped()); });
}

void MatlabVisitor::visit(const vqData<CoreAsyncReply>& node) { array_i = nodeArray(node, asyncReplyChunk); }

}  // namespace norvex
