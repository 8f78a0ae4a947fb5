// The entry each described signal leaves in structure.xml: its key, kind,
// files, chunk sizes and one column child per CSV column.

#include "CSVFile.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace norvex {

namespace pt = boost::property_tree;

namespace {

// Describes one CSV column by its heading, value type and signal name. It stores bare pointers,
// which the string literals used in this file keep valid.
struct Column {
  const char* name;
  const char* datatype;
  const char* signal;
};

// The leading columns shared by many kinds. "-" is used where a column has no signal name of its
// own.
const Column kChunk{"chunk", "uint64", "-"};
const Column kTimestamp{"timestamp", "uint64", "ts"};

// Numbers the columns from 1 in list order, so the list must follow the order of the fields in the
// data line: {kChunk, kTimestamp} becomes col1 and col2.
pt::ptree columns(std::initializer_list<Column> list) {
  pt::ptree tree;
  std::size_t position = 0;
  for (const Column& c : list) {
    CSVFile::addSignalToPt(tree, "col" + std::to_string(++position), c.name, c.datatype, c.signal);
  }
  return tree;
}

// Removes white space at the end only; separators inside a list stay, and a text of nothing but
// white space becomes empty. The cast to unsigned char is needed because isspace is undefined for
// negative char values.
std::string rightTrimmed(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(0, end);
}

std::string decimal(std::uint64_t value) {
  std::string text;
  detail::appendUnsigned(text, value);
  return text;
}

}  // namespace

std::string CSVFile::trimFilenames() const { return rightTrimmed(fileNames_i); }

std::string CSVFile::trimChunkSizes() const { return rightTrimmed(chunkSizes_i); }

std::string CSVFile::trimChunkLosses() const { return rightTrimmed(chunkLosses_i); }

// readDescription in CSVReader.cpp looks up the key, kind, files, chunk count and chunk sizes
// under these same paths, so renaming one here means changing it there. file_count is not looked
// up there.
void CSVFile::WritePTreeHeader(pt::ptree& entry, const std::string& kindText) {
  // Counts are put as texts: the tree's own conversion would follow the
  // process locale and could group digits.
  entry.put("<xmlattr>.key", nodePath_i);
  entry.put("type.<xmlattr>.description", kindText);
  entry.put("files", trimFilenames());
  entry.put("file_count", decimal(fileCount()));
  entry.put("chunk_count", decimal(chunkCount_i));
  entry.put("chunk_size", trimChunkSizes());
}

// The dots separate levels of the tree, and <xmlattr> makes the XML writer emit the three values
// as attributes of the column element. A column name must therefore contain no dot, and using it a
// second time overwrites its attributes.
void CSVFile::addSignalToPt(pt::ptree& columns, const std::string& column, const std::string& name,
                            const std::string& datatype, const std::string& signal) {
  columns.put(column + ".<xmlattr>.name", name);
  columns.put(column + ".<xmlattr>.datatype", datatype);
  columns.put(column + ".<xmlattr>.signal", signal);
}

void CSVFile::addEntry(const std::string& kindText, const pt::ptree& signals, bool stream) {
  pt::ptree entry;
  WritePTreeHeader(entry, kindText);
  // The CSV lines have no loss column: a lost sample is a line of NaN
  // values (a DIO word has none), and its chunk's count is here.
  if (stream) entry.put("dataloss", trimChunkLosses());
  entry.add_child("signals", signals);
  // add_child appends another node element even if the group already has one. put_child would
  // replace the earlier signal of the same group.
  description_i.add_child("root." + subDirectoryName_i + ".node", entry);
}

void CSVFile::writeStructure(Type2Type<vqDemodSample>) {
  addEntry("demod sample",
           columns({kChunk,
                    kTimestamp,
                    {"in-phase value", "double", "x"},
                    {"out-of-phase value", "double", "y"},
                    {"frequency", "double", "freq"},
                    {"oscillator phase", "double", "phase"},
                    {"digital", "uint32", "bits"},
                    {"trigger", "uint32", "trigger"},
                    {"aux input 1", "double", "auxin0"},
                    {"aux input 2", "double", "auxin1"}}),
           true);
}

void CSVFile::writeStructure(Type2Type<vqAuxInSample>) {
  addEntry("vqAuxInSample",
           columns({kChunk, kTimestamp, {"aux input 1", "double", "ch0"}, {"aux input 2", "double", "ch1"}}), true);
}

void CSVFile::writeStructure(Type2Type<vqDioSample>) {
  addEntry("vqDio sample", columns({kChunk, kTimestamp, {"value", "uint32", "bits"}}), true);
}

void CSVFile::writeStructure(Type2Type<CoreDouble>) {
  addEntry("vqData CoreDouble", columns({kChunk, kTimestamp, {"double", "double", "-"}}));
}

void CSVFile::writeStructure(Type2Type<CoreInteger>) {
  addEntry("vqData CoreInteger", columns({kChunk, kTimestamp, {"value", "int64", "-"}}));
}

// This kind has no timestamp column: the value follows the chunk number directly.
void CSVFile::writeStructure(Type2Type<std::uint64_t>) {
  addEntry("vqData uint64_t", columns({kChunk, {"value", "uint64", "-"}}));
}

void CSVFile::writeStructure(Type2Type<std::string>) {
  addEntry("vqData string", columns({kChunk, {"string", "string", "-"}}));
}

void CSVFile::writeStructure(Type2Type<vqTreeChanged>) {
  addEntry("vqTreeChanged", columns({kChunk, kTimestamp, {"action", "uint32", "action"}, {"name", "string", "name"}}));
}

void CSVFile::writeStructure(Type2Type<CoreAsyncReply>) {
  addEntry("CoreAsyncReply", columns({kChunk,
                                      kTimestamp,
                                      {"sampletimestamp", "uint64", "samplets"},
                                      {"command", "uint32", "command"},
                                      {"resultcode", "uint32", "resultcode"},
                                      {"tag", "uint32", "tag"}}));
}

void CSVFile::writeStructure(Type2Type<vqWaveProperty>) { addEntry("vqWavePropertye", pt::ptree()); }

void CSVFile::writeStructure(Type2Type<vqAnyCluster>) {
  pt::ptree signals = columns({kChunk, kTimestamp, {"array size", "uint32", "-"}, {"fieldname", "string", "-"}});
  // An open-ended column: the values of the array run from the fifth field to the end of the line.
  // The number is written by hand and must follow the four columns listed above; adding one there
  // moves it to col6-n.
  addSignalToPt(signals, "col5-n", "values", "double", "-");
  addEntry("vqAnyCluster", signals);
}

void CSVFile::writeStructure(Type2Type<vqScopeWave>) {
  // Without the record format the line has a short header of seven columns, and the wave data
  // begin at the eighth.
  if (!recordFormat_i) {
    pt::ptree signals = columns({kChunk,
                                 kTimestamp,
                                 {"time difference between samples", "double", "dt"},
                                 {"scope channel of the represented data", "uint32", "scopechannel"},
                                 {"trigger channel of the represented data", "uint32", "triggerchannel"},
                                 {"bandwidth limit flag", "uint32", "bwlimit"},
                                 {"scope array size", "uint32", "size"}});
    addSignalToPt(signals, "col8-n", "scope wave data", "int16", "wave");
    addEntry("vqScopeWave", signals);
    return;
  }
  // The full-header line: every field of the line in its place.
  pt::ptree signals;
  std::size_t position = 0;
  // Numbers each column as it is added, so inserting an add call shifts all later columns by
  // itself. The order of the calls is the order of the fields in the line.
  const auto add = [&](const std::string& name, const char* datatype, const std::string& signal) {
    addSignalToPt(signals, "col" + std::to_string(++position), name, datatype, signal);
  };
  // Adds four columns in a row, for channels 0 to 3: "input of channel 0" with the signal
  // channelinput_0, up to "input of channel 3" with channelinput_3.
  const auto perChannel = [&](const std::string& name, const char* datatype, const std::string& signal) {
    for (int c = 0; c < 4; ++c) add(name + " " + std::to_string(c), datatype, signal + "_" + std::to_string(c));
  };
  add(kChunk.name, kChunk.datatype, kChunk.signal);
  add(kTimestamp.name, kTimestamp.datatype, kTimestamp.signal);
  add("time difference between samples", "double", "dt");
  perChannel("input of channel", "uint8", "channelinput");
  add("trigger enable", "uint8", "triggerenable");
  add("trigger input", "uint8", "triggerinput");
  perChannel("bandwidth limit of channel", "uint8", "channelbwlimit");
  perChannel("math of channel", "uint8", "channelmath");
  perChannel("scaling of channel", "double", "channelscaling");
  add("sequence number", "uint32", "sequencenumber");
  add("segment number", "uint32", "segmentnumber");
  add("block number", "uint32", "blocknumber");
  add("total samples", "uint64", "totalsamples");
  add("data transfer mode", "uint8", "datatransfermode");
  add("block marker", "uint8", "blockmarker");
  add("flags", "uint8", "flags");
  add("sample format", "uint8", "sampleFormat");
  add("scope array size", "uint64", "size");
  // The calls above add 30 columns, the five perChannel calls... four per channel group included,
  // so the samples start at col31-n. scopeWide_i decides the sample type that is described.
  addSignalToPt(signals, "col" + std::to_string(position + 1) + "-n", "scope wave data",
                scopeWide_i ? "int32" : "int16", "wave");
  addEntry("vqScopeWave", signals);
}

// Appends to sizes without clearing it, so the caller passes an empty list for a fresh result. "4
// 9" gives 4 and 9. Each blank or comma ends a token and an empty token counts as 0, so the
// numbers must be parted by a single separator; an empty text gives one 0.
void getChunkSizes(std::vector<int>& sizes, const std::string& text) {
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = text.find_first_of(" ,", begin);
    const std::string token = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    errno = 0;
    // strtol does not throw: a token without leading digits gives 0, and characters after the
    // number are ignored.
    const long value = std::strtol(token.c_str(), nullptr, 10);
    sizes.push_back(int(value));
    if (end == std::string::npos) break;
    begin = end + 1;
  }
}

}  // namespace norvex
