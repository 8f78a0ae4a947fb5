/*
 * Turns data nodes of the client into Python objects: numpy arrays, dicts, lists, text and None.
 * nodeResult sends one node through PythonVisitor, whose visit overloads pick a chunk function by
 * sample type; nodeObject then decides whether the caller gets one object, a list or None.
 * Demodulator nodes that already hold columns skip the chunk functions and lend their storage to
 * the arrays. treeResult converts the nodes of a whole tree this way and nests the results in
 * dicts by the levels of their paths. The caller must hold the GIL, which is given up only while
 * demodChunk fills its columns.
 */
#include "PythonResults.hpp"

#include "PollColumns.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace py = pybind11;

namespace norvex {
namespace python {

namespace {

// The new array's elements are not initialised, so the caller has to write all `count` of them.
// `data` points into the array's own storage and is valid only while some reference to the array
// lives. T is deduced from the pointer passed in, so the pointer's type also fixes the numpy
// dtype.
template <typename T>
py::array_t<T> column(std::size_t count, T*& data) {
  py::array_t<T> array(static_cast<py::ssize_t>(count));
  data = array.mutable_data();
  return array;
}

// 1-D array of get(records[i]).
template <typename T, typename Record, typename Get>
py::array_t<T> columnOf(const std::vector<Record>& records, Get get) {
  T* data = nullptr;
  py::array_t<T> array = column<T>(records.size(), data);
  for (const Record& record : records) *data++ = static_cast<T>(get(record));
  return array;
}

// For the fixed arrays inside a record. The length comes from the type, so the result has N
// entries whatever the record holds, and the copy lets the Python array outlive the record.
template <typename T, std::size_t N>
py::array_t<T> columnOf(const T (&values)[N]) {
  T* data = nullptr;
  py::array_t<T> array = column<T>(N, data);
  std::copy(values, values + N, data);
  return array;
}

// The warnings are logged at each conversion, so a node whose chunks are all returned can log the
// same loss once per chunk. blockloss is reported in the dict only.
py::dict timeHeader(const ContinousTime& header) {
  if (header.dataloss) VQLOG(warning) << "Data loss detected. Check data loss indicators.";
  if (header.invalidtimestamp) VQLOG(warning) << "Timestamp delta detected. Timestamp data may be invalid.";
  py::dict time;
  time["trigger"] = py::int_(header.trigger);
  time["dataloss"] = py::bool_(header.dataloss);
  time["blockloss"] = py::bool_(header.blockloss);
  time["invalidtimestamp"] = py::bool_(header.invalidtimestamp);
  return time;
}

py::object demodChunk(const vqDataChunk<vqDemodSample>& chunk) {
  const auto& s = chunk.samples;
  const std::size_t n = s.size();
  std::uint64_t* timestamp = nullptr;
  double *x = nullptr, *y = nullptr, *frequency = nullptr, *phase = nullptr, *auxin0 = nullptr, *auxin1 = nullptr;
  std::uint32_t *bits = nullptr, *trigger = nullptr;
  py::dict result;
  // The dict takes over each array as it is made. That reference is what keeps the raw pointers
  // valid for the loop below.
  result["timestamp"] = column(n, timestamp);
  result["x"] = column(n, x);
  result["y"] = column(n, y);
  result["frequency"] = column(n, frequency);
  result["phase"] = column(n, phase);
  result["bits"] = column(n, bits);
  result["trigger"] = column(n, trigger);
  result["auxin0"] = column(n, auxin0);
  result["auxin1"] = column(n, auxin1);
  {
    // One pass over the samples fills the nine columns; no Python object is
    // touched meanwhile.
    py::gil_scoped_release unlocked;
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
  // The GIL is held again from the end of the block above, which timeHeader needs to make its
  // Python objects.
  result["time"] = timeHeader(chunk.header());
  return std::move(result);
}

// A numpy array over a column's storage, which the array holds until Python
// frees it.
template <typename T>
py::array_t<T> sharedColumn(const Column<T>& column) {
  // A column that never got storage has no data pointer to wrap; it becomes an empty array of the
  // same dtype.
  if (!column.block()) return py::array_t<T>(0);
  // A capsule holds a single void pointer, so the shared_ptr itself goes on the heap. The
  // unique_ptr frees it should making the capsule throw.
  auto owner = std::make_unique<std::shared_ptr<ColumnBlock>>(column.block());
  const T* data = static_cast<const T*>((*owner)->data());
  py::capsule base(owner.get(), [](void* held) { delete static_cast<std::shared_ptr<ColumnBlock>*>(held); });
  static_cast<void>(owner.release());  // the capsule holds it now
  // Given a base object, pybind11 wraps the memory instead of copying it and the array keeps the
  // capsule alive. The length is the column's size, as the block may have room for more values
  // than were written.
  return py::array_t<T>({static_cast<py::ssize_t>(column.size())}, {static_cast<py::ssize_t>(sizeof(T))}, data, base);
}

// The same dict as demodChunk gives, its arrays the node's columns.
py::object demodColumns(const DemodColumnsNode& node) {
  // The arrays point into the node's own blocks. DemodColumnsNode::restart drops the node's share
  // of them, after which the arrays alone keep the storage from going back to the pool.
  py::dict result;
  result["timestamp"] = sharedColumn(node.timestamp());
  result["x"] = sharedColumn(node.x());
  result["y"] = sharedColumn(node.y());
  result["frequency"] = sharedColumn(node.frequency());
  result["phase"] = sharedColumn(node.phase());
  result["bits"] = sharedColumn(node.bits());
  result["trigger"] = sharedColumn(node.trigger());
  result["auxin0"] = sharedColumn(node.auxin0());
  result["auxin1"] = sharedColumn(node.auxin1());
  result["time"] = timeHeader(node.latestChunk().header());
  return std::move(result);
}

// Without timestamps the result is the bare array of values; with them it is a dict of two arrays
// of equal length, where index i of both belongs to the same record.
template <typename Value, typename Record>
py::object valueChunk(const vqDataChunk<Record>& chunk, bool timestamped) {
  const auto& records = chunk.samples;
  auto values = columnOf<Value>(records, [](const Record& r) { return r.value; });
  if (!timestamped) return std::move(values);
  py::dict result;
  result["timestamp"] = columnOf<std::uint64_t>(records, [](const Record& r) { return r.timestamp; });
  result["value"] = values;
  return std::move(result);
}

// The strings are passed on as raw bytes, one object per sample, with no decoding and no trimming
// of NULs.
py::object byteArrayChunk(const vqDataChunk<std::string>& chunk) {
  py::list result;
  for (const std::string& bytes : chunk.samples) result.append(py::bytes(bytes));
  return std::move(result);
}

// A setting's text: one str (its trailing NULs left out), or bytes where it
// is no UTF-8; several values a list of them.
py::object textValue(const std::string& bytes) {
  // Only NULs at the end are cut: the four bytes 'a', 'b', NUL, NUL give length 2, while a NUL
  // between other characters stays. A string of nothing but NULs ends at length 0 and becomes an
  // empty str.
  std::size_t length = bytes.size();
  while (length > 0 && bytes[length - 1] == '\0') --length;
  PyObject* text = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(length), "strict");
  if (text != nullptr) return py::reinterpret_steal<py::object>(text);
  // The failed decoding left a Python exception set. It must be cleared before the next Python
  // call, or it would surface later as an error of something else.
  PyErr_Clear();
  // The fallback hands over the whole string, trailing NULs included, since in binary data they
  // may belong to the value.
  return py::bytes(bytes);
}

// Exactly one sample gives the value itself; a chunk without samples gives an empty list, not an
// empty str.
py::object textChunk(const vqDataChunk<std::string>& chunk) {
  if (chunk.samples.size() == 1) return textValue(chunk.samples.front());
  py::list result;
  for (const std::string& bytes : chunk.samples) result.append(textValue(bytes));
  return std::move(result);
}

py::object unsignedChunk(const vqDataChunk<std::uint64_t>& chunk) {
  return columnOf<std::uint64_t>(chunk.samples, [](std::uint64_t v) { return v; });
}

py::object auxInChunk(const vqDataChunk<vqAuxInSample>& chunk) {
  const auto& s = chunk.samples;
  py::dict result;
  result["timestamp"] = columnOf<std::uint64_t>(s, [](const vqAuxInSample& r) { return r.timestamp; });
  result["ch0"] = columnOf<double>(s, [](const vqAuxInSample& r) { return r.ch0; });
  result["ch1"] = columnOf<double>(s, [](const vqAuxInSample& r) { return r.ch1; });
  result["time"] = timeHeader(chunk.header());
  return std::move(result);
}

py::object dioChunk(const vqDataChunk<vqDioSample>& chunk) {
  const auto& s = chunk.samples;
  py::dict result;
  result["timestamp"] = columnOf<std::uint64_t>(s, [](const vqDioSample& r) { return r.timestamp; });
  result["bits"] = columnOf<std::uint32_t>(s, [](const vqDioSample& r) { return r.bits; });
  result["time"] = timeHeader(chunk.header());
  return std::move(result);
}

// A list of one dict per record, made by record(r).
template <typename Record, typename Make>
py::object recordList(const std::vector<Record>& records, Make record) {
  py::list result;
  for (const Record& r : records) result.append(record(r));
  return std::move(result);
}

py::object treeChangeChunk(const vqDataChunk<vqTreeChanged>& chunk) {
  return recordList(chunk.samples, [](const vqTreeChanged& r) {
    return py::dict(py::arg("action") = r.action, py::arg("name") = r.name);
  });
}

py::object wavePropertyChunk(const vqDataChunk<vqWaveProperty>& chunk) {
  return recordList(chunk.samples, [](const vqWaveProperty& r) {
    return py::dict(py::arg("timestamp") = r.timestamp, py::arg("id") = r.id, py::arg("name") = r.name,
                    py::arg("status") = r.status, py::arg("groupindex") = r.groupindex, py::arg("color") = r.color);
  });
}

py::object asyncReplyChunk(const vqDataChunk<CoreAsyncReply>& chunk) {
  return recordList(chunk.samples, [](const CoreAsyncReply& r) {
    return py::dict(py::arg("timestamp") = r.timestamp, py::arg("sampletimestamp") = r.sampletimestamp,
                    py::arg("command") = r.command, py::arg("resultcode") = r.resultcode, py::arg("tag") = r.tag);
  });
}

// rows x cols samples filled column after column in stored order, as MATLAB
// holds them; samples beyond the matrix are left out, a short wave leaves
// zeros.
template <typename S>
py::array_t<S> waveMatrix(const std::vector<S>& samples, std::size_t rows, std::size_t cols) {
  // Column-major storage lets one straight copy fill the matrix: with 3 rows and 2 columns,
  // samples 1 to 6 put 1, 2, 3 in the first column and 4, 5, 6 in the second.
  py::array_t<S, py::array::f_style> array({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(cols)});
  S* data = array.mutable_data();
  // The array starts with undefined contents, so it is zeroed before the copy, which may not reach
  // its end. For a 3 x 2 matrix, 4 samples leave the last two elements zero, and of 8 samples the
  // first 6 are copied.
  std::fill(data, data + rows * cols, S(0));
  const std::size_t count = std::min(samples.size(), rows * cols);
  std::copy(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(count), data);
  return array;
}

// Format 0: one column per channel; bit 2 (format 4): one row per channel.
// The 32-bit formats 1 and 5 give an int32 matrix of the same shape.
py::object scopeWaveMatrix(const vqScopeWave& w) {
  const auto rows = std::size_t(w.samplesPerChannel);
  const auto cols = std::size_t(w.channelCount);
  switch (w.sampleFormat) {
    case 0: return waveMatrix(w.wave16, rows, cols);
    // Swapping the dimensions makes each column one sample of every channel. With 2 channels and 3
    // samples, a stored order a0 b0 a1 b1 a2 b2 becomes the rows a0 a1 a2 and b0 b1 b2.
    case 4: return waveMatrix(w.wave16, cols, rows);
    case 1: return waveMatrix(w.wave32, rows, cols);
    case 5: return waveMatrix(w.wave32, cols, rows);
    // An unknown format ends the conversion with an exception, so the caller gets no list with
    // some waves left out.
    default: VQ_THROW(VQException("Not supported scope sample format " + std::to_string(unsigned(w.sampleFormat))));
  }
}

py::object scopeChunk(const vqDataChunk<vqScopeWave>& chunk, bool recordFormat) {
  return recordList(chunk.samples, [&](const vqScopeWave& w) {
    py::dict d;
    // The short form describes one channel: it takes the settings at index 0 and gives the 16-bit
    // samples as a 1-D array, not a matrix. The visitor chooses between the forms by the node's
    // timestamped().
    if (!recordFormat) {
      d["dt"] = w.dt;
      d["scopechannel"] = w.channelinput[0];
      d["triggerchannel"] = w.triggerinput;
      d["bwlimit"] = w.channelbwlimit[0];
      d["wave"] = columnOf<std::int16_t>(w.wave16, [](std::int16_t v) { return v; });
      return d;
    }
    d["wave"] = scopeWaveMatrix(w);
    d["timestamp"] = w.timestamp;
    d["triggertimestamp"] = w.triggertimestamp;
    d["dt"] = w.dt;
    // These per-channel arrays keep their full fixed length, disabled channels included, so an
    // index means the same channel in each of them.
    d["channelenable"] = columnOf(w.channelenable);
    d["channelinput"] = columnOf(w.channelinput);
    d["triggerenable"] = w.triggerenable;
    d["triggerinput"] = w.triggerinput;
    d["channelbwlimit"] = columnOf(w.channelbwlimit);
    d["channelmath"] = columnOf(w.channelmath);
    d["channelscaling"] = columnOf(w.channelscaling);
    d["channeloffset"] = columnOf(w.channeloffset);
    d["sequencenumber"] = w.sequencenumber;
    d["segmentnumber"] = w.segmentnumber;
    d["blocknumber"] = w.blocknumber;
    d["totalsamples"] = w.totalsamples;
    d["datatransfermode"] = w.datatransfermode;
    d["blockmarker"] = w.blockmarker;
    d["flags"] = w.flags;
    d["sampleFormat"] = w.sampleFormat;
    return d;
  });
}

py::object pwaChunk(const vqDataChunk<vqPwaWave>& chunk) {
  return recordList(chunk.samples, [](const vqPwaWave& w) {
    py::dict d;
    d["timestamp"] = w.timestamp;
    d["samplecount"] = w.samplecount;
    d["inputselect"] = w.inputselect;
    d["oscselect"] = w.oscselect;
    d["harmonic"] = w.harmonic;
    d["frequency"] = w.frequency;
    d["type"] = w.type;
    d["mode"] = w.mode;
    d["overflow"] = w.overflow;
    d["commensurable"] = w.commensurable;
    // The bins are split into four parallel arrays; index i refers to the same bin in all four.
    d["binphase"] = columnOf<double>(w.bins, [](const vqPwaSample& b) { return b.binphase; });
    d["x"] = columnOf<double>(w.bins, [](const vqPwaSample& b) { return b.x; });
    d["y"] = columnOf<double>(w.bins, [](const vqPwaSample& b) { return b.y; });
    d["countbin"] = columnOf<std::uint32_t>(w.bins, [](const vqPwaSample& b) { return b.countbin; });
    return d;
  });
}

py::object clusterChunk(const vqDataChunk<vqAnyCluster>& chunk) {
  return recordList(chunk.samples, [](const vqAnyCluster& cluster) {
    py::dict d;
    d["timestamp"] = cluster.timeStamp;
    // Pointers are sorted instead of the elements, which spares copying the value vectors. They
    // stay valid because the cluster is not changed while they are in use.
    std::vector<const std::pair<const std::string, std::vector<double>>*> elements;
    for (const auto& element : cluster.elements) elements.push_back(&element);
    // The map has no order; sorted names give every read the same dict.
    std::sort(elements.begin(), elements.end(), [](auto* a, auto* b) { return a->first < b->first; });
    for (const auto* element : elements) {
      d[py::str(element->first)] = columnOf<double>(element->second, [](double v) { return v; });
    }
    return d;
  });
}

// A node without chunks gives None. A node that does not return all its chunks gives the object of
// the newest one, with no list around it. Otherwise the result is a list with one object per
// chunk, even when there is just one chunk.
template <typename T, typename ChunkObject>
py::object nodeObject(const vqData<T>& node, ChunkObject chunkObject) {
  const auto& chunks = node.chunks();
  if (chunks.empty()) return py::none();
  if (!node.allChunks()) return chunkObject(*chunks.back());
  py::list result;
  // A single chunk with no samples counts as no data and gives an empty list. Among several chunks
  // an empty one keeps its place in the list.
  if (chunks.size() == 1 && chunks.front()->samples.empty()) return std::move(result);
  for (const auto& chunk : chunks) result.append(chunkObject(*chunk));
  return std::move(result);
}

// Holds the result of the last visit, since accept has no return value to carry it. One visitor
// serves one node: visit it, then call result() once.
class PythonVisitor : public DAQNodeVisitor {
public:
  explicit PythonVisitor(bool settings) : settings_i(settings) {}
  void visit(const vqNodeNone&) override { result_i = py::none(); }
  void visit(const vqData<std::string>& node) override {
    // The same node type carries both setting texts and raw byte data; only the caller's flag
    // tells them apart.
    result_i = settings_i ? nodeObject(node, textChunk) : nodeObject(node, byteArrayChunk);
  }
  void visit(const vqData<CoreInteger>& node) override {
    // The chunk functions see a chunk, not its node, so this flag of the node is read here and
    // carried in by the lambda.
    const bool timestamped = node.timestamped();
    result_i = nodeObject(node, [&](const auto& c) { return valueChunk<std::int64_t>(c, timestamped); });
  }
  void visit(const vqData<std::uint64_t>& node) override { result_i = nodeObject(node, unsignedChunk); }
  void visit(const vqData<vqDemodSample>& node) override {
    // A columns node is also a vqData<vqDemodSample> and arrives at this overload, but its samples
    // lie in its columns, where demodChunk would not find them. It gives one dict whatever its
    // sample count, with empty arrays when nothing came in, and never None or a list.
    const auto* columns = dynamic_cast<const DemodColumnsNode*>(&node);
    result_i = columns != nullptr ? demodColumns(*columns) : nodeObject(node, demodChunk);
  }
  void visit(const vqData<vqAuxInSample>& node) override { result_i = nodeObject(node, auxInChunk); }
  void visit(const vqData<vqDioSample>& node) override { result_i = nodeObject(node, dioChunk); }
  void visit(const vqData<CoreDouble>& node) override {
    const bool timestamped = node.timestamped();
    result_i = nodeObject(node, [&](const auto& c) { return valueChunk<double>(c, timestamped); });
  }
  void visit(const vqData<vqPwaWave>& node) override { result_i = nodeObject(node, pwaChunk); }
  void visit(const vqData<vqScopeWave>& node) override {
    const bool recordFormat = node.timestamped();
    result_i = nodeObject(node, [&](const auto& c) { return scopeChunk(c, recordFormat); });
  }
  void visit(const vqData<vqTreeChanged>& node) override { result_i = nodeObject(node, treeChangeChunk); }
  void visit(const vqData<vqWaveProperty>& node) override { result_i = nodeObject(node, wavePropertyChunk); }
  void visit(const vqData<vqAnyCluster>& node) override { result_i = nodeObject(node, clusterChunk); }
  void visit(const vqData<CoreAsyncReply>& node) override { result_i = nodeObject(node, asyncReplyChunk); }

  // Moves the object out and leaves the member null, so a second call would not give the result
  // again.
  py::object result() { return std::move(result_i); }

private:
  bool settings_i;
  // Starts as None, so that a node that reaches no visit still gives a valid Python object.
  py::object result_i = py::none();
};

// The dict at `key` of `parent`, made when missing. A value already there
// (a node whose path is the parent of another's) moves to the key "value"
// of the new dict, so that nothing is lost.
py::dict childDict(py::dict& parent, const std::string& key) {
  const py::str name(key);
  if (parent.contains(name)) {
    py::object existing = parent[name];
    // This is a new reference to the same dict, not a copy, so what the caller adds shows up in
    // the tree.
    if (py::isinstance<py::dict>(existing)) return existing.cast<py::dict>();
    py::dict moved;
    // If "a/b" held 5 and "a/b/c" comes next, the entry "b" turns from 5 into a dict with "value"
    // set to 5, and "c" is then added beside it.
    moved["value"] = existing;
    parent[name] = moved;
    return moved;
  }
  py::dict created;
  parent[name] = created;
  return created;
}

// Splits at slashes and drops empty parts, so "/dev//demods/0/" gives "dev", "demods", "0". An
// empty path, or one of slashes only, gives no levels.
std::vector<std::string> levels(const std::string& path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    // At the last part `end` is the path's size, so `start` passes it and the loop stops.
    start = end + 1;
  }
  return out;
}

}  // namespace

py::object nodeResult(const vqNode& node, bool settings) {
  PythonVisitor visitor(settings);
  node.accept(visitor);
  return visitor.result();
}

py::object treeResult(const DAQNodeTree& tree, bool settings) {
  py::dict root;
  for (const auto& entry : tree) {
    const std::vector<std::string> path = levels(entry.first);
    // A path without levels has no key to be stored under, and a null node has nothing to convert;
    // both are left out of the result.
    if (path.empty() || !entry.second) continue;
    py::dict parent = root;
    // Walks down all levels but the last, making dicts as needed: for "a/b/c" it passes "a" and
    // "b" and leaves "c" as the leaf. Assigning to parent only points the handle at the child;
    // root still refers to the top dict.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) parent = childDict(parent, path[i]);
    py::object value = nodeResult(*entry.second, settings);
    const py::str leaf(path.back());
    // The counterpart of childDict for the other order: nodes below this path came first and made
    // a dict here. The value joins it under "value", so a plain value ends up in the same place
    // whichever of the two entries came first.
    if (parent.contains(leaf) && py::isinstance<py::dict>(parent[leaf])) {
      parent[leaf].cast<py::dict>()["value"] = value;
    } else {
      parent[leaf] = value;
    }
  }
  return std::move(root);
}

// One sample as plain Python numbers, under the same keys that demodChunk uses for its arrays but
// without the "time" entry, as a lone sample has no chunk header.
py::dict sampleResult(const vqDemodSample& s) {
  return py::dict(py::arg("timestamp") = s.timestamp, py::arg("x") = s.x, py::arg("y") = s.y,
                  py::arg("frequency") = s.frequency, py::arg("phase") = s.phase, py::arg("bits") = s.bits,
                  py::arg("trigger") = s.trigger, py::arg("auxin0") = s.auxin0, py::arg("auxin1") = s.auxin1);
}

py::dict dioResult(const vqDioSample& s) {
  return py::dict(py::arg("timestamp") = s.timestamp, py::arg("bits") = s.bits);
}

py::dict auxInResult(const vqAuxInSample& s) {
  return py::dict(py::arg("timestamp") = s.timestamp, py::arg("ch0") = s.ch0, py::arg("ch1") = s.ch1);
}

}  // namespace python
}  // namespace norvex
