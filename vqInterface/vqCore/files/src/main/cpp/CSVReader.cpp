// Reads the comma-separated layout: a struct.xml naming each signal's files
// (relative to the folder, comma-separated), data lines without header or
// chunk field, and chunk lists holding the running row numbers at which a new
// chunk begins.

#include "CSVInterface.hpp"

#include "VQException.hpp"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace norvex {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

namespace {

// A field that does not convert; raised as the reader's own error.
class ConversionError : public VQException {
public:
  // Derives from VQException, so load's handler for that type also catches a field that does not
  // convert.
  explicit ConversionError(const std::string& message) : VQException(message) {}
};

// Where a line comes from, for the messages.
struct LineSource {
  // A borrowed pointer: the string must outlive the LineSource. eachLine keeps both as locals of
  // the same loop pass, so a LineSource must not be stored beyond the callback.
  const std::string* file;
  std::uint64_t line;
  std::string where() const { return "'" + *file + "' line " + std::to_string(line); }
};

// Takes the column counted from 0, as the readers index it, and reports it counted from 1: field 0
// appears as "Field 1". Being noreturn, it lets callers go on without a return value of their own.
[[noreturn]] void badField(const LineSource& source, std::size_t field, const std::string& text) {
  VQ_THROW(ConversionError("Field " + std::to_string(field + 1) + " '" + text + "' of " + source.where() +
                           " does not convert."));
}

// The whole field as an integer of type I: an optional sign, decimal digits
// and nothing else; a minus on an unsigned field wraps modulo its width.
template <typename I>
I toInteger(const std::string& text, const LineSource& source, std::size_t field) {
  const char* first = text.data();
  const char* last = first + text.size();
  bool negative = false;
  if (first != last && (*first == '+' || *first == '-')) {
    negative = *first == '-';
    ++first;
  }
  // Ends an empty field, a lone sign and a doubled sign such as "+-5".
  if (first == last || *first < '0' || *first > '9') badField(source, field, text);
  std::uint64_t magnitude = 0;
  const auto result = std::from_chars(first, last, magnitude);
  // The conversion must also consume the whole text, so "12 " and "12.0" fail here, as does a
  // magnitude beyond 64 bits.
  if (result.ec != std::errc() || result.ptr != last) badField(source, field, text);
  if (std::is_unsigned<I>::value) {
    if (magnitude > std::numeric_limits<I>::max()) badField(source, field, text);
    return negative ? I(-I(magnitude)) : I(magnitude);
  }
  // The negative side reaches one further than the positive one: for int16 the limit is 32767, or
  // 32768 after a minus.
  const std::uint64_t limit = std::uint64_t(std::numeric_limits<I>::max()) + (negative ? 1 : 0);
  if (magnitude > limit) badField(source, field, text);
  // Subtracting 1 before the negation and again after it reaches the lowest int64 without signed
  // overflow: magnitude 2^63 becomes 2^63-1, then -(2^63-1), then -2^63. For "-0" the unsigned
  // subtraction wraps, the cast gives -1, and -(-1) - 1 is 0 again.
  return negative ? I(-std::int64_t(magnitude - 1) - 1) : I(magnitude);
}

// Converts with from_chars, which ignores the process locale: the decimal separator is the point
// whatever the locale. It also accepts "nan" and "inf".
double toDouble(const std::string& text, const LineSource& source, std::size_t field) {
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars refuses a leading plus, so it is skipped here. The check below then keeps "++1" and
  // "+-1" from passing as numbers.
  const bool plus = first != last && *first == '+';
  if (plus) ++first;
  if (first == last || *first == '+' || (plus && *first == '-')) badField(source, field, text);
  double value = 0;
  const auto result = std::from_chars(first, last, value);
  // A value beyond the double range still reads as what it is near.
  if ((result.ec != std::errc() && result.ec != std::errc::result_out_of_range) || result.ptr != last) {
    badField(source, field, text);
  }
  return value;
}

// Knows no quoting: each comma separates. "a,,b" gives three fields with an empty middle one, a
// trailing comma adds an empty last field, and an empty line gives one empty field, so the result
// is never empty.
std::vector<std::string> splitAtCommas(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = line.find(',', begin);
    fields.push_back(line.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) return fields;
    begin = end + 1;
  }
}

// Readers call this before they index into fields. Surplus fields are accepted, which the kinds
// with a variable number of values depend on.
void needFields(const std::vector<std::string>& fields, std::size_t count, const LineSource& source) {
  if (fields.size() >= count) return;
  VQ_THROW(VQException(source.where() + " holds " + std::to_string(fields.size()) + " fields; its kind reads " +
                       std::to_string(count) + "."));
}

// ---- One record per line, by kind

// One per record type, with the columns in the order the writer puts them.
// Every field converts with its column number, so that a bad one is
// reported where it stands in the file.
template <typename T>
struct LineReader;

template <>
struct LineReader<vqDemodSample> {
  static vqDemodSample read(const std::string& line, const LineSource& at) {
    const auto f = splitAtCommas(line);
    needFields(f, 7, at);
    vqDemodSample s;
    s.timestamp = toInteger<std::uint64_t>(f[0], at, 0);
    s.x = toDouble(f[1], at, 1);
    s.y = toDouble(f[2], at, 2);
    s.frequency = toDouble(f[3], at, 3);
    s.phase = toDouble(f[4], at, 4);
    s.auxin0 = toDouble(f[5], at, 5);
    s.auxin1 = toDouble(f[6], at, 6);
    return s;
  }
};

// The line is the value as it stands, commas included, so it is not split.
template <>
struct LineReader<std::string> {
  static std::string read(const std::string& line, const LineSource&) { return line; }
};

// One number per line, without a timestamp. The line is not split, so a comma in it makes the
// conversion fail.
template <>
struct LineReader<std::uint64_t> {
  static std::uint64_t read(const std::string& line, const LineSource& at) {
    return toInteger<std::uint64_t>(line, at, 0);
  }
};

// The timestamp is unsigned and the value signed; the initializer follows the member order of
// CoreInteger.
template <>
struct LineReader<CoreInteger> {
  static CoreInteger read(const std::string& line, const LineSource& at) {
    const auto f = splitAtCommas(line);
    needFields(f, 2, at);
    return CoreInteger{toInteger<std::uint64_t>(f[0], at, 0), toInteger<std::int64_t>(f[1], at, 1)};
  }
};

template <>
struct LineReader<CoreDouble> {
  static CoreDouble read(const std::string& line, const LineSource& at) {
    const auto f = splitAtCommas(line);
    needFields(f, 2, at);
    return CoreDouble{toInteger<std::uint64_t>(f[0], at, 0), toDouble(f[1], at, 1)};
  }
};

template <>
struct LineReader<vqAuxInSample> {
  static vqAuxInSample read(const std::string& line, const LineSource& at) {
    const auto f = splitAtCommas(line);
    needFields(f, 3, at);
    return vqAuxInSample{toInteger<std::uint64_t>(f[0], at, 0), toDouble(f[1], at, 1), toDouble(f[2], at, 2)};
  }
};

template <>
struct LineReader<vqDioSample> {
  static vqDioSample read(const std::string& line, const LineSource& at) {
    const auto f = splitAtCommas(line);
    needFields(f, 2, at);
    return vqDioSample{toInteger<std::uint64_t>(f[0], at, 0), toInteger<std::uint32_t>(f[1], at, 1)};
  }
};

template <>
struct LineReader<vqScopeWave> {
  static vqScopeWave read(const std::string& line, const LineSource& at) {
    const auto f = splitAtCommas(line);
    needFields(f, 5, at);
    vqScopeWave wave;
    wave.timestamp = toInteger<std::uint64_t>(f[0], at, 0);
    wave.dt = toDouble(f[1], at, 1);
    wave.channelinput[0] = std::uint8_t(toInteger<std::uint32_t>(f[2], at, 2));
    wave.triggerinput = std::uint8_t(toInteger<std::uint32_t>(f[3], at, 3));
    wave.channelbwlimit[0] = std::uint8_t(toInteger<std::uint32_t>(f[4], at, 4));
    for (std::size_t i = 7; i < f.size(); ++i) wave.wave16.push_back(toInteger<std::int16_t>(f[i], at, i));
    return wave;
  }
};

template <>
struct LineReader<vqTreeChanged> {
  static vqTreeChanged read(const std::string& line, const LineSource& at) {
    const auto f = splitAtCommas(line);
    needFields(f, 4, at);
    vqTreeChanged change;
    change.timestamp = toInteger<std::uint64_t>(f[0], at, 0);
    change.action = toInteger<std::uint32_t>(f[1], at, 1);
    change.name = f[3];
    return change;
  }
};

// ---- The node reader

// One signal of struct.xml: its data files and how its rows split into chunks.
struct NodeEntry {
  // The key under which the node enters the tree. The strings and lists here are filled by
  // readDescription from one node element.
  std::string key;
  std::vector<std::string> files;
  // Only a count above 1 makes NodeReader split the rows; -1 stands for a missing or unreadable
  // count.
  int chunkCount{};
  // Despite the name, NodeReader compares these with the running row number, so they act as the
  // rows at which chunks begin, not as lengths.
  std::vector<int> chunkSizes;
};

// Reads the count leniently: a missing element, trailing characters or an overflow all give -1,
// and the node is then read as a single chunk. "3" gives 3, "3x" gives -1.
int chunkCountOf(const pt::ptree& node) {
  const std::string text = node.get<std::string>("chunk_count", "-1");
  int value = -1;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return -1;
  return value;
}

// The data file of a name, which must stay inside the folder.
fs::path dataFile(const fs::path& folder, const std::string& name) {
  // Judged by the text alone first: absolute names and any ".." component are refused, even where
  // the ".." would lead back inside, as in "a/../b.csv".
  const fs::path relative(name);
  bool outside = relative.is_absolute() || relative.has_root_name() || relative.has_root_directory();
  for (const auto& part : relative) outside = outside || part == "..";
  if (!outside) {
    fs::path full = folder / relative;
    std::error_code error;
    // A missing file leads nowhere; reading it fails with its own message.
    if (!fs::exists(full, error)) return full;
    // A name that stays inside by its text can still lead out through a
    // symbolic link: the resolved paths must agree.
    const fs::path real = fs::weakly_canonical(full);
    // Compared component by component, not as text: the name stays inside if all components of
    // base match the start of real. With base /data/run, /data/run/a.csv passes, while
    // /data/run2/a.csv differs at the last component of base.
    const fs::path base = fs::weakly_canonical(folder);
    const auto mismatch = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
    if (mismatch.first == base.end()) return full;
  }
  VQ_THROW(VQException("Data file name '" + name + "' leads outside the folder '" + folder.string() + "'."));
}

// Reads the files of one entry as one continuous run of rows and cuts it into chunks. It keeps
// references to folder and entry, so both must outlive it; readNode uses it only within its own
// call.
class NodeReader {
public:
  NodeReader(const fs::path& folder, const NodeEntry& entry) : folder_i(folder), entry_i(entry) {}

  // Builds a node of T with one LineReader<T>::read call per line. The row counter runs on across
  // the entry's files, while the line numbers in messages restart with each file.
  template <typename T>
  vqNodePtr read(bool recordFormat) {
    auto node = std::make_shared<vqData<T>>(recordFormat);
    const bool chunked = entry_i.chunkCount > 1;
    node->setAllChunks(chunked);
    auto current = std::make_shared<vqDataChunk<T>>();
    std::uint64_t row = 0;
    std::size_t position = 0;
    eachLine([&](const std::string& line, const LineSource& at) {
      ++row;
      // The row on the boundary already belongs to the new chunk. With boundaries 4 and 9 and six
      // rows, rows 1 to 3 form the first chunk and rows 4 to 6 the second. Since the next boundary
      // is looked up for each row, the list must still hold an entry after the last one reached;
      // otherwise chunkBoundary throws.
      if (chunked && row == std::uint64_t(chunkBoundary(position, at))) {
        node->chunks().push_back(current);
        current = std::make_shared<vqDataChunk<T>>();
        ++position;
      }
      current->append(LineReader<T>::read(line, at));
    });
    // The open chunk is added only here, so an entry without any line still yields one chunk, an
    // empty one.
    node->chunks().push_back(current);
    return node;
  }

  // Clusters need their own loop because one cluster spans several lines, one per field name.
  // Lines are gathered until a chunk boundary or the end of the files, and then appended as one
  // cluster.
  vqNodePtr readClusters() {
    auto node = std::make_shared<vqData<vqAnyCluster>>(true);
    const bool chunked = entry_i.chunkCount > 1;
    node->setAllChunks(chunked);
    auto current = std::make_shared<vqDataChunk<vqAnyCluster>>();
    vqAnyCluster gathering;
    std::uint64_t row = 0;
    std::size_t position = 0;
    // Clears only the elements; the timestamp stays until the next line overwrites it, so a
    // cluster carries the timestamp of its last line.
    const auto formCluster = [&] {
      current->append(gathering);
      gathering.elements.clear();
    };
    eachLine([&](const std::string& line, const LineSource& at) {
      ++row;
      if (chunked && row == std::uint64_t(chunkBoundary(position, at))) {
        // Must come before the chunk is pushed and replaced, so that the gathered lines land in
        // the chunk they belong to. The current line is added to the next cluster afterwards.
        formCluster();
        node->chunks().push_back(current);
        current = std::make_shared<vqDataChunk<vqAnyCluster>>();
        ++position;
      }
      const auto f = splitAtCommas(line);
      needFields(f, 2, at);
      gathering.timeStamp = toInteger<std::uint64_t>(f[0], at, 0);
      std::vector<double> values;
      for (std::size_t i = 3; i < f.size(); ++i) values.push_back(toDouble(f[i], at, i));
      gathering.elements.emplace(f[1], std::move(values));
    });
    formCluster();
    node->chunks().push_back(current);
    return node;
  }

private:
  // Throws std::out_of_range instead of reading past the list. This is not a VQException, so
  // load's handlers let it through unchanged.
  int chunkBoundary(std::size_t position, const LineSource& at) const {
    if (position >= entry_i.chunkSizes.size()) {
      throw std::out_of_range("Row " + std::to_string(at.line) + " of " + at.where() +
                              " lies beyond the last chunk of the chunk list.");
    }
    return entry_i.chunkSizes[position];
  }

  // Calls onLine for the lines of the entry's files in listed order. An empty line counts as a
  // line too, whereas the newline at the end of a file adds none.
  template <typename F>
  void eachLine(F&& onLine) {
    for (const std::string& name : entry_i.files) {
      const fs::path path = dataFile(folder_i, name);
      std::error_code error;
      if (!fs::is_regular_file(path, error)) continue;  // a missing file yields no line
      std::ifstream in(path, std::ios::binary);
      const std::string shown = path.string();
      std::string line;
      LineSource at{&shown, 0};
      while (std::getline(in, line)) {
        ++at.line;
        onLine(line, at);
      }
    }
  }

  const fs::path& folder_i;
  const NodeEntry& entry_i;
};

// Maps the kind text to a record type. The texts must match those that CSVFile::writeStructure
// puts into the description, character for character. A kind without a branch gives nullptr, and
// readDescription leaves that signal out of the tree.
vqNodePtr readNode(const fs::path& folder, const std::string& kind, const NodeEntry& entry) {
  NodeReader reader(folder, entry);
  if (kind == "demod sample") return reader.read<vqDemodSample>(true);
  if (kind == "vqData string") return reader.read<std::string>(false);
  if (kind == "vqData CoreInteger") return reader.read<CoreInteger>(true);
  if (kind == "vqData uint64_t") return reader.read<std::uint64_t>(false);
  if (kind == "vqAuxInSample") return reader.read<vqAuxInSample>(true);
  if (kind == "vqDio sample") return reader.read<vqDioSample>(true);
  if (kind == "vqData CoreDouble") return reader.read<CoreDouble>(true);
  if (kind == "vqScopeWave") return reader.read<vqScopeWave>(true);
  if (kind == "vqTreeChanged") return reader.read<vqTreeChanged>(true);
  if (kind == "vqAnyCluster") return reader.readClusters();
  return nullptr;
}

void readDescription(const fs::path& folder, const pt::ptree& description, DAQNodeTree& tree) {
  // Walk root's children themselves: a name looked up again would find the
  // first of two equal names twice, and a name with "." not at all.
  for (const auto& group : description.get_child("root")) {
    for (const auto& child : group.second) {
      if (child.first != "node") continue;
      const pt::ptree& node = child.second;
      NodeEntry entry;
      entry.key = node.get<std::string>("<xmlattr>.key", "-1");
      const std::string kind = node.get<std::string>("type.<xmlattr>.description", "-1");
      // Without a files element the list holds the single name "-1", which goes through the same
      // lookup as any other name and yields no lines unless such a file exists.
      entry.files = splitAtCommas(node.get<std::string>("files", "-1"));
      entry.chunkCount = chunkCountOf(node);
      getChunkSizes(entry.chunkSizes, node.get<std::string>("chunk_size", "-1"));
      vqNodePtr read = readNode(folder, kind, entry);
      if (read) tree.insert(std::make_pair(entry.key, read));
    }
  }
}

// Compares case-sensitively, so "STRUCT.XML" does not count. The length test comes first because
// size() - 4 would wrap for shorter names.
bool endsWithXml(const fs::path& path) {
  const std::string name = path.filename().string();
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".xml") == 0;
}

}  // namespace

// Accepts either a folder with a struct.xml or the path of an .xml file, whose own folder then
// holds the data. Nodes go into tree one at a time and it is not cleared here, so those inserted
// before a failure remain.
void CSVInterface::load(const std::string& path, DAQNodeTree& tree) {
  tree_i.clear();
  fs::path folder(path);
  fs::path descriptionFile;
  if (fs::is_directory(folder) && fs::exists(folder / "struct.xml")) {
    descriptionFile = folder / "struct.xml";
  } else if (fs::is_regular_file(folder) && endsWithXml(folder)) {
    descriptionFile = folder;
    folder = folder.parent_path();
    // A bare file name has an empty parent path. The prefix check in dataFile needs a folder with
    // components to compare, so the current directory is named explicitly.
    if (folder.empty()) folder = ".";
  }
  try {
    // Neither form of path matched. Thrown inside the try block so that it leaves in the same form
    // as the other errors.
    if (descriptionFile.empty()) VQ_THROW(VQException("enter correct path to directory!!!"));
    std::ifstream in(descriptionFile, std::ios::binary);
    if (!in) VQ_THROW(VQException("Cannot open '" + descriptionFile.string() + "'."));
    pt::read_xml(in, tree_i, pt::xml_parser::trim_whitespace);
    readDescription(folder, tree_i, tree);
  } catch (const VQException& e) {
    // Rethrown as a plain VQException whose message carries the full diagnostic text, so callers
    // need not know ConversionError.
    VQ_THROW(VQException(boost::diagnostic_information(e)));
  } catch (const pt::ptree_error& e) {
    VQ_THROW(VQException(boost::diagnostic_information(e)));
  }
}

}  // namespace norvex
