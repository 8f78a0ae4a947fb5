// The converter object: scalars, the chunk header, the three streamed sample
// kinds, values and events, waves, the shape every node kind shares, and the
// walk of a path tree into one element tree.

#include "MATInterface.hpp"

#include "MATBuild.hpp"
#include "MATVisitor.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

namespace norvex {

using detail::MATColumn;
using detail::matRow;

namespace {

// The order of the names in these lists is a contract: the code that fills a structure streams one
// element per name in the same order and without naming the field. A name inserted here needs its
// element at the same position in the stream.
const std::vector<std::string> kTimeFields{"trigger", "dataloss", "blockloss", "invalidtimestamp"};
// Shared by the chunk constructor and by gatheredDemodChunk, so a change here has to be made in
// both.
const std::vector<std::string> kDemodFields{"timestamp", "x",      "y",      "frequency", "phase",
                                            "bits",      "auxin0", "auxin1", "time"};
const std::vector<std::string> kAuxInFields{"timestamp", "ch0", "ch1", "time"};
const std::vector<std::string> kDioFields{"timestamp", "bits", "time"};

}  // namespace

// ---- scalars

MATInterface::MATInterface(unsigned int value) : element_i(std::make_shared<MATArray<unsigned int>>("", value)) {}

MATInterface::MATInterface(unsigned char value) : element_i(std::make_shared<MATArray<unsigned char>>("", value)) {}

MATInterface::MATInterface(bool value) : element_i(std::make_shared<MATLogicArray<bool>>("", value)) {}

// The class is passed explicitly, and the single value becomes a row of length one.
MATInterface::MATInterface(unsigned long value)
    : element_i(matRow(std::vector<unsigned long>{value}, mxUINT64_CLASS)) {}

MATInterface::MATInterface(const std::string& text) : element_i(std::make_shared<MATString>("", text)) {}

// Becomes a 1 x 1 structure of the four flags. The warnings are logged during conversion, so a
// flagged header logs again each time it is converted.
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
  // Turns the array of records into one vector per member. Index i refers to the same sample in
  // all eight vectors, because each pass of the loop pushes once to each of them.
  const std::size_t n = samples.size();
  // The six double columns share a type and can be reserved through one list of pointers;
  // timestamp and bits have other element types and are reserved separately.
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

// This path copies the samples into columns, so the result does not depend on the lifetime of the
// chunk. The node constructor relies on that for its temporary chunk of the latest record; chunks
// held by a node go through gatheredDemodChunk. The unnamed flag is the record format, which
// matters for scope waves alone; the other kinds accept it so that chunkElement can call them
// alike.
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

// Copies one member of a run of records into a dense array. The member is a template argument, so
// each instantiation is a plain function that needs no state to know its column. Both first and
// count are in records, not bytes: first 1000 and count 3 write samples 1000 to 1002 to out[0] to
// out[2]. T has to match the array class given with the function, and out needs room for count
// values of T.
template <typename T, T vqDemodSample::*Field>
void fillDemod(const void* storage, std::size_t first, std::size_t count, void* out) {
  // The element type is lost in the void pointer, so storage must be the start of an array of
  // vqDemodSample; any other record type would be read at wrong offsets.
  const vqDemodSample* sample = static_cast<const vqDemodSample*>(storage) + first;
  T* value = static_cast<T*>(out);
  for (std::size_t i = 0; i < count; ++i) value[i] = sample[i].*Field;
}

// The structure of a chunk held by a node: as the chunk constructor builds
// it, but the columns stay in the chunk's records until the file is written
// (no copy of them is made).
MATElementPtr gatheredDemodChunk(const std::shared_ptr<vqDataChunk<vqDemodSample>>& chunk) {
  using S = vqDemodSample;
  // The position in this table is the index into zero below: zero[4] belongs to auxin0, although
  // auxin0 is the seventh field of the structure, because timestamp and bits are not in the table.
  static constexpr double S::*kDoubles[6] = {&S::x, &S::y, &S::frequency, &S::phase, &S::auxin0, &S::auxin1};
  // Which double columns are all zero (the zero rule): one pass, ended as
  // soon as each has shown a value.
  bool zero[6] = {true, true, true, true, true, true};
  // Counts the double columns that have shown nothing but zeros so far, and equals the number of
  // true entries in zero.
  std::size_t open = 6;
  for (const S& sample : chunk->samples) {
    for (std::size_t k = 0; k < 6; ++k) {
      // A column already decided is skipped, so open drops at most once per column. NaN does not
      // compare equal to 0 and therefore counts as a value, while -0.0 does compare equal and
      // counts as zero.
      if (zero[k] && !(sample.*kDoubles[k] == 0)) {
        zero[k] = false;
        --open;
      }
    }
    // With signal in all six columns the scan can end at the first record. If auxin1 is 0
    // throughout, open stays at 1 or more and the scan reads the whole chunk. An empty chunk
    // leaves all six flags true.
    if (open == 0) break;
  }
  const std::size_t n = chunk->samples.size();
  // A raw pointer into the vector's buffer. The samples must not be resized or reassigned while a
  // gathered column may still read them, as a reallocation would leave the pointer dangling; the
  // shared pointer to the chunk is passed along with it.
  const void* storage = chunk->samples.data();
  // Binds what the eight columns have in common: length, owner and storage. The class, the zero
  // flag and the fill function vary by column and have to describe the same member.
  const auto column = [&](MATArrayType_enum arrayClass, bool allZero, MATGatheredArray::Fill fill) {
    return std::make_shared<MATGatheredArray>(n, arrayClass, allZero, chunk, storage, fill);
  };
  auto result = std::make_shared<MATStruct>("", 1, 1, kDemodFields);
  // The timestamp and bits columns pass false because the scan above does not look at them. The
  // header is converted right away, unlike the sample columns.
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
  // The branch has to be resolved at compile time: gatheredDemodChunk accepts demodulator chunks
  // alone, so an ordinary if would not compile for the other sample types.
  if constexpr (std::is_same<T, vqDemodSample>::value) {
    return gatheredDemodChunk(chunk);
  } else {
    return MATInterface(*chunk, recordFormat).getElement();
  }
}

}  // namespace

// A chunk without samples still gives the 1 x 1 structure, with empty vectors for the three
// columns and the header filled in.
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

// Same layout as the other streamed kinds, with bits kept as unsigned 32-bit integers rather than
// doubles.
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

// ---- values, events and results: timestamped doubles and integers,
// unsigned 64-bit values, strings, tree changes, wave properties,
// asynchronous replies and result clusters; none of them carries the chunk
// header

namespace {

const std::vector<std::string> kValueFields{"timestamp", "value"};
const std::vector<std::string> kTreeChangeFields{"action", "name"};
const std::vector<std::string> kWavePropertyFields{"timestamp", "id", "name", "status", "groupindex", "color"};
const std::vector<std::string> kAsyncReplyFields{"timestamp", "sampletimestamp", "command", "resultcode", "tag"};

// A 1 x 1 structure of a timestamp row and a value row.
template <typename Record, typename Value>
MATElementPtr timestampedValues(const std::vector<Record>& records, MATArrayType_enum valueClass) {
  // Record needs the members timestamp and value. Value and valueClass are chosen separately by
  // the caller and must describe the same type, as in the two constructors below.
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

// The values stay 64-bit integers; as doubles, those beyond 2^53 could lose their lowest digits.
MATInterface::MATInterface(const vqDataChunk<CoreInteger>& chunk, bool)
    : element_i(timestampedValues<CoreInteger, std::int64_t>(chunk.samples, mxINT64_CLASS)) {}

// These records are bare numbers without a timestamp, so the result is a plain row and not a
// structure. The chunk is const, hence the copy.
MATInterface::MATInterface(const vqDataChunk<std::uint64_t>& chunk, bool)
    : element_i(matRow(std::vector<std::uint64_t>(chunk.samples), mxUINT64_CLASS)) {}

// Strings are rows of their bytes, unchanged, in a 1 x n cell.
MATInterface::MATInterface(const vqDataChunk<std::string>& chunk, bool) {
  auto cell = std::make_shared<MATCell>("", 1, chunk.samples.size());
  std::size_t column = 0;
  for (const std::string& text : chunk.samples) {
    // The copy runs from begin to end of the string, not up to a terminator, so zero bytes inside
    // the text are kept and the row length is the byte count.
    cell->addCell(0, column++, matRow(std::vector<unsigned char>(text.begin(), text.end()), mxUINT8_CLASS));
  }
  element_i = cell;
}

// One structure element per record, in contrast to the timestamped values, where one element holds
// whole rows. Three changes give a 1 x 3 structure array, no changes a 1 x 0 one.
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
    // Six elements in the order of kWavePropertyFields, each a scalar or a string made by the
    // constructor that the member's type selects.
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
  // Has to come before the field list is built, since front() on an empty vector is undefined.
  if (clusters.empty()) {
    element_i = detail::emptyMATElement();
    return;
  }
  std::vector<std::string> fields{"timestamp"};
  // Suppose the first cluster has a and b and the second has b and c. The fields become timestamp,
  // a and b; the second element then gets an empty row for a, its values for b, and c is dropped.
  for (const auto& entry : clusters.front().elements) fields.push_back(entry.first);
  auto result = std::make_shared<MATStruct>("", 1, clusters.size(), fields);
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    const vqAnyCluster& cluster = clusters[i];
    MATColumn column(*result, i);
    column << MATInterface(cluster.timeStamp).getElement();
    // Starts at 1 because field 0 is the timestamp, which was streamed just before the loop.
    for (std::size_t f = 1; f < fields.size(); ++f) {
      const auto found = cluster.elements.find(fields[f]);
      // Stays empty when this cluster lacks the name. The empty row is streamed all the same,
      // otherwise the following values would move into the wrong fields.
      std::vector<double> values;
      if (found != cluster.elements.end()) values = found->second;
      column << matRow(values, mxDOUBLE_CLASS);
    }
  }
  element_i = result;
}

// ---- scope and pulse-width waves: a chunk becomes a 1 x W structure
// array, one element per wave, without a header field

namespace {

// The order addScopeWave streams in, beginning with the sample matrix.
const std::vector<std::string> kScopeFields{"wave",           "timestamp",    "triggertimestamp", "dt",
                                            "channelenable",  "channelinput", "triggerenable",    "triggerinput",
                                            "channelbwlimit", "channelmath",  "channelscaling",   "sequencenumber",
                                            "segmentnumber",  "blocknumber",  "totalsamples",     "datatransfermode",
                                            "blockmarker",    "flags",        "sampleFormat"};
// The order addLegacyScopeWave streams in; here the samples come last, not first.
const std::vector<std::string> kLegacyScopeFields{"dt", "scopechannel", "triggerchannel", "bwlimit", "wave"};
const std::vector<std::string> kPwaFields{"timestamp", "samplecount", "inputselect", "oscelect", "harmonic",
                                          "frequency", "type",        "mode",        "overflow", "commensurable",
                                          "binphase",  "x",           "y",           "countbin"};

// Takes the array by reference so that its length N is deduced from the member's type and does not
// have to be repeated by the caller.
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
  // The dimensions are tested first, which keeps the product below 2^62 and so free of overflow in
  // 64 bits. The byte limit is divided by the sample size instead of multiplying the count:
  // 2147483647 samples of 16 bits or 1073741823 of 32 bits. Two channels of 1000000000 samples
  // therefore pass as 16-bit data and are refused as 32-bit data.
  if (rows > maxDimension || cols > maxDimension || rows * cols > maxBytes / sizeof(S)) {
    VQ_THROW(VQException("Scope wave of " + std::to_string(rows) + " x " + std::to_string(cols) +
                         " samples is larger than a MAT file element can hold."));
  }
  const std::size_t count = std::size_t(rows * cols);
  std::vector<S> values;
  values.reserve(count);
  // The minimum keeps the end iterator inside the vector. For 4 x 2, count is 8: a wave holding 6
  // samples has 6 copied and 2 zeros added by the resize, a wave holding 10 has its first 8
  // copied.
  values.assign(samples.begin(), samples.begin() + std::min(count, samples.size()));
  values.resize(count, S(0));
  return std::make_shared<MATArray<S>>("", std::size_t(rows), std::size_t(cols), arrayClass, values);
}

// Bit 2 of the sample format: one column per sampling instant instead of one
// column per channel.
MATElementPtr scopeMatrix(const vqScopeWave& wave) {
  // The two lowest bits select the sample type, 0 for wave16 and 1 for wave32; 2 and 3 are
  // refused. Bit 2 is masked off here, so a format of 5 is checked as 1.
  const unsigned format = wave.sampleFormat & 0x3u;
  if (format > 1) {
    VQ_THROW(VQException("Not supported scope sample format " + std::to_string(unsigned(wave.sampleFormat))));
  }
  std::uint64_t rows = wave.samplesPerChannel;
  std::uint64_t cols = wave.channelCount;
  // Matrix data is stored column after column, so the row count must be the length of the run that
  // lies together in memory. With 1000 samples of 2 channels that is 1000 x 2 normally and 2 x
  // 1000 when interleaved, without moving a sample.
  if (wave.interleaved()) std::swap(rows, cols);
  if (format == 0) return sampleMatrix(wave.wave16, rows, cols, mxINT16_CLASS);
  return sampleMatrix(wave.wave32, rows, cols, mxINT32_CLASS);
}

// Writes one wave into element column of the target, which must have been created with
// kScopeFields. It throws, through scopeMatrix, when the format is not supported or the matrix
// would be too large.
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
  // Only wave16 is read, and its own length sets the row length; the size check and zero filling
  // of scopeMatrix do not apply.
  std::vector<std::int16_t> samples(w.wave16);
  MATColumn(target, column) << matRow(std::vector<double>{w.dt}, mxDOUBLE_CLASS)
                            << MATInterface(w.channelinput[0]).getElement() << MATInterface(w.triggerinput).getElement()
                            << MATInterface(w.channelbwlimit[0]).getElement() << matRow(samples, mxINT16_CLASS);
}

// Splits the bins into four rows in which the same index refers to the same bin, and stores them
// beside the wave's scalars. A wave without bins gets empty vectors for these rows.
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
  // The field list chosen here and the function chosen in the loop must belong together, because
  // both depend on recordFormat and the elements are matched to fields by position.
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

// ---- the shape of a node

template <typename T>
MATInterface::MATInterface(const vqData<T>& node, bool useLatestIfEmpty) {
  // Picks one of four shapes: the empty element for a node without chunks, a cell with one entry
  // per chunk when all chunks are wanted, the latest record alone, or the newest chunk.
  const auto& chunks = node.chunks();
  const bool recordFormat = node.timestamped();
  // The calls to front() and back() below depend on this early return.
  if (chunks.empty()) {
    element_i = detail::emptyMATElement();
    return;
  }
  if (node.allChunks()) {
    // A single chunk without samples is reported as an empty 0 x 0 cell. The test covers exactly
    // one chunk: two empty chunks still give a 1 x 2 cell.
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
  // Chunks are appended in order, so the last is the newest; earlier chunks do not contribute to
  // this shape.
  const vqDataChunk<T>& newest = *chunks.back();
  if (newest.samples.empty() && useLatestIfEmpty) {
    // A chunk of the latest record alone, with a reset header.
    vqDataChunk<T> latest;
    latest.samples.push_back(node.lastSample());
    // Calls the chunk constructor directly and not chunkElement, because latest is a local object
    // that no shared pointer owns and that is gone when this constructor returns.
    element_i = MATInterface(latest, recordFormat).getElement();
    return;
  }
  // Reached with an empty newest chunk too when useLatestIfEmpty is false; the element then has
  // the usual fields with no samples in them.
  element_i = chunkElement(chunks.back(), recordFormat);
}

// The constructor template is defined in this source file, so other source files can link against
// it only for the types instantiated here. A new sample type needs a chunk constructor and a line
// in this list.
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

// ---- a path tree: one element tree, its leaves through MATVisitor

namespace {

// What the path tree's walk makes of structures and leaves in a MAT file.
// Positions of a structure that no element fills keep the empty element the
// structure starts with.
struct MATTarget {
  MATElementPtr empty() { return detail::emptyMATElement(); }
  MATElementPtr leaf(const vqNodePtr& node) {
    // A fresh visitor for each leaf, so no result carries over from one node to the next; the
    // element is fetched after accept has run.
    MATVisitor visitor;
    node->accept(visitor);
    return visitor.getElement();
  }
  MATElementPtr makeStruct(std::size_t columns, const std::vector<std::string>& fields) {
    return std::make_shared<MATStruct>("", 1, columns, fields);
  }
  void setField(MATElementPtr& target, std::size_t column, std::size_t field, const MATElementPtr& element) {
    // The cast is unchecked: target has to be an element that makeStruct returned, as anything
    // else would be undefined behaviour. The row is 0 because makeStruct creates structures with a
    // single row.
    static_cast<MATStruct&>(*target).addElement(0, column, field, element);
  }
};

}  // namespace

// The walk over the tree is generic; MATTarget supplies the steps that are specific to MAT
// elements and holds no state of its own between calls.
MATElementPtr MATInterface::mxTreeConversion(mattree<vqNodePtr>& tree) {
  MATTarget target;
  return mattreeWalk(tree, target);
}

}  // namespace norvex
