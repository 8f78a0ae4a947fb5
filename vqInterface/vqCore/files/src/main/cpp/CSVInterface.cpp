/*
 * Saves a tree of nodes as CSV files and describes them in structure.xml. saveNodes() takes the
 * nodes one by one, finds or creates the CSVFile of each path, and lets a WriteNodeToXML visitor
 * write its chunks there. The CSVFile objects stay in files_i between saves, so a later save
 * continues their files and counters. The description gathers in tree_i and is written after the
 * data. The folder number is passed down before each node is written and the highest number
 * returned becomes the next one.
 */
#include "CSVInterface.hpp"

#include "ReplacingFile.hpp"
#include "SaveNames.hpp"
#include "VQException.hpp"

#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace norvex {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

namespace {

// Each "."-separated piece becomes an element name of structure.xml.
void checkXmlNamePieces(const std::string& baseName) {
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = baseName.find('.', begin);
    const std::string piece = baseName.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // An empty piece is refused, so "a..b", ".a" and "a." fail, as does "run.1" because its second
    // piece begins with a digit; "run.x-1" passes. An empty name counts as one empty piece.
    bool good = !piece.empty() && (isLetter(piece[0]) || piece[0] == '_');
    for (char c : piece) {
      good = good && (isLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-');
    }
    if (!good) {
      VQ_THROW(VQException("Invalid CSV save name '" + baseName +
                           "': each part between dots must begin with a letter or '_' and hold only letters, "
                           "digits, '_' and '-'."));
    }
    if (end == std::string::npos) return;
    begin = end + 1;
  }
}

std::string twoDigits(int value) {
  // Holds for 0 to 99; larger values would give characters that are not digits.
  std::string text(1, char('0' + value / 10));
  return text + char('0' + value % 10);
}

// Local time as 2015-Mar-20 14:03:05, the same whatever the process locale.
std::string localDate() {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // Fills a local structure instead of the shared one of localtime(), so other threads cannot
  // change it meanwhile.
  if (localtime_r(&now, &local) == nullptr) throw std::runtime_error("could not convert calendar time to local time");
  return std::to_string(local.tm_year + 1900) + "-" + kMonths[local.tm_mon] + "-" + twoDigits(local.tm_mday) + " " +
         twoDigits(local.tm_hour) + ":" + twoDigits(local.tm_min) + ":" + twoDigits(local.tm_sec);
}

void checkSavablePath(const std::string& path) {
  // The path is the entry's key in structure.xml: one an XML reader refuses
  // would make none of the save's entries readable.
  if (path.find('\0') != std::string::npos) {
    // Tested apart from the other characters just to give a message of its own. Both messages pass
    // the path through printable(), as it holds bytes unfit for output.
    VQ_THROW(VQException("Node path with a NUL byte cannot be saved: \"" + printable(path) + "\"."));
  }
  if (!isXmlText(path)) {
    VQ_THROW(VQException("Node path with a control character or a byte that is not UTF-8 cannot be saved: \"" +
                         printable(path) + "\"."));
  }
}

}  // namespace

// ---------------------------------------------------------------- CSVInterface

CSVInterface::CSVInterface(const std::string& author, const std::string& description, std::uint64_t directoryNumber,
                           const std::string& baseName, const std::string& separator)
    : author_i(author),
      descriptionText_i(description),
      directoryNumber_i(directoryNumber),
      baseName_i(baseName),
      separator_i(separator) {
  // The name serves both as part of a folder name and as element names, so it has to pass both
  // tests. A refusal throws before the object exists.
  checkFileNameComponent(baseName);
  checkXmlNamePieces(baseName);
  const std::string refusal = separatorRefusal(separator);
  if (!refusal.empty()) VQ_THROW(VQException(refusal));
}

// Returns an empty text for a usable separator and otherwise the message to show. ";" and a tab
// pass, while "e" is refused since it could belong to "1e5".
std::string CSVInterface::separatorRefusal(const std::string& separator) {
  // A letter, digit, point or sign can be part of a written number
  // ("-2.5e-07", "nan", "inf"): no reader could tell the fields apart.
  const bool numberPart = std::any_of(separator.begin(), separator.end(), [](char c) {
    // isalnum() is undefined for negative values, which a plain char above 127 can have, hence the
    // cast.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '+' || c == '-';
  });
  if (!separator.empty() && !numberPart && separator.find_first_of("\"\r\n") == std::string::npos) {
    return std::string();
  }
  return "Invalid CSV field separator: it must not be empty nor hold a quote, a line break, a letter, a digit, "
         "'.', '+' or '-'.";
}

std::uint64_t CSVInterface::save(const std::string& directory, const DAQNodeTree& tree) {
  return saveNodes(directory, tree, nullptr, false);
}

// The flag asks for each node's folder to be described and left as soon as the node is written;
// the other overloads leave the folder open for further saves.
std::uint64_t CSVInterface::save(const std::string& directory, const std::pair<DAQNodeTree, bool>& treeAndFlag) {
  return saveNodes(directory, treeAndFlag.first, nullptr, treeAndFlag.second);
}

std::uint64_t CSVInterface::save(const std::string& directory, const DAQNodeTree& tree,
                                 const std::vector<std::string>& paths) {
  return saveNodes(directory, tree, &paths, false);
}

// A null paths means the whole tree. Paths asked for but absent from the tree are passed over
// silently, since the loops run over the tree.
std::uint64_t CSVInterface::saveNodes(const std::string& directory, const DAQNodeTree& tree,
                                      const std::vector<std::string>* paths, bool describe) {
  // Checked before anything is written: a refused path leaves no part-save.
  for (const auto& entry : tree) {
    if (paths == nullptr || std::find(paths->begin(), paths->end(), entry.first) != paths->end()) {
      checkSavablePath(entry.first);
    }
  }
  savedPaths_i.clear();
  // Creates the last level only, so the parent must exist; a directory that is already there is no
  // error.
  fs::create_directory(directory);
  addVQHeader();
  std::uint64_t highest = 0;
  for (const auto& entry : tree) {
    const std::string& path = entry.first;
    if (paths != nullptr && std::find(paths->begin(), paths->end(), path) == paths->end()) {
      const auto known = files_i.find(path);
      // getBytesSaved() adds up the files of all known nodes, including those left out of this
      // save, so their counters are reset here.
      if (known != files_i.end()) known->second->resetByteCounter();
      continue;
    }
    const std::shared_ptr<CSVFile> file = fileFor(path, directory);
    file->setSeparator(separator_i);
    WriteNodeToXML writer(tree_i, path, directory, file, describe);
    // Has to come before write(), which creates the folder and opens the file under this number.
    file->setDirectoryCounter(directoryNumber_i);
    // With describe set and folder 3 in use, each file moves on to 4 after its node; the highest
    // result is then 4, and the next save goes there. Without it the number stays 3.
    highest = std::max(highest, writer.write(*entry.second));
    savedPaths_i.push_back(path);
  }
  directoryNumber_i = highest;
  // Comes after the data, so a save that throws in the loop leaves the previous structure.xml in
  // place.
  writeXML(directory);
  return directoryNumber_i;
}

std::shared_ptr<CSVFile> CSVInterface::fileFor(const std::string& path, const std::string& directory) {
  const auto known = files_i.find(path);
  // A known file is returned with its counters, so its numbering goes on from the last save.
  if (known != files_i.end()) return known->second;
  auto file = std::make_shared<CSVFile>(path, directory, baseName_i, tree_i, freeFileSystemName(path));
  file->setLimits(rowLimit_i, byteLimit_i);
  files_i.emplace(path, file);
  return file;
}

std::string CSVInterface::freeFileSystemName(const std::string& path) {
  const std::string name = devicePathToFsName(path);
  std::string candidate = name;
  // "/a/b" and "/a_b" both map to "a_b"; the second one to arrive becomes "a_b_1". A name stays
  // taken, so the files of two nodes never mix.
  for (std::uint64_t suffix = 1; takenNames_i.count(candidate) != 0; ++suffix) {
    candidate = name + "_" + std::to_string(suffix);
  }
  takenNames_i.insert(candidate);
  return candidate;
}

std::uint64_t CSVInterface::getBytesSaved() const {
  std::uint64_t bytes = 0;
  for (const auto& entry : files_i) bytes += entry.second->getBytes();
  return bytes;
}

void CSVInterface::updateDirectoryCounter(std::uint64_t number) {
  if (number != directoryNumber_i) {
    // A recording moved on to another folder (its nodes changed): the one
    // it leaves keeps the entries of what went into it.
    for (auto& entry : files_i) {
      // Relies on the file still having the old number, because leaveFolder() does nothing when
      // the numbers are equal. writeXML() is not called here, so structure.xml follows with the
      // next save.
      entry.second->leaveFolder(number);
      entry.second->setFileNumber(0);
    }
  }
  directoryNumber_i = number;
}

void CSVInterface::addVQHeader() {
  // put() replaces a value that is already there, so repeated saves keep one header and renew its
  // date. The dots in the key separate the element levels.
  tree_i.put("root.header.version", "1");
  tree_i.put("root.header.date", localDate());
  tree_i.put("root.header.sessionID", "sessionID");
  tree_i.put("root.header.author", author_i);
  tree_i.put("root.header.description", descriptionText_i);
}

void CSVInterface::writeXML(const std::string& directory) {
  std::ostringstream text;
  // The text is built in memory first, so a failure while forming the XML happens before any file
  // is touched.
  pt::write_xml(text, tree_i, pt::xml_writer_make_settings<std::string>(' ', 2, "utf-8"));
  // Written beside it and renamed over it: a full disk or a crash on the way
  // leaves the description of the files written so far whole.
  detail::ReplacingFile file(directory + "/structure.xml");
  file.stream() << text.str();
  file.commit();
}

// ---------------------------------------------------------------- WriteNodeToXML

WriteNodeToXML::WriteNodeToXML(pt::ptree&, const std::string& path, const std::string& directory,
                               std::shared_ptr<CSVFile> file, bool describe)
    : path_i(path), directory_i(directory), file_i(std::move(file)), describe_i(describe) {}

std::uint64_t WriteNodeToXML::write(vqNode& node) {
  file_i->setOutputDirectory(directory_i);
  try {
    // accept() leads to the visit() for the node's type, which stores the folder number in
    // result_i.
    node.accept(*this);
  } catch (...) {
    try {
      file_i->close();
    } catch (const std::exception&) {
      // The first failure is the one to report.
    }
    throw;
  }
  // Closed after each node, so a large tree does not hold a descriptor per node, and errors on the
  // last flush or close reach the caller.
  file_i->close();
  return result_i;
}

template <typename T>
std::uint64_t WriteNodeToXML::writeChunks(const vqData<T>& node, const std::shared_ptr<CSVFile>& file,
                                          bool writeLastValue) {
  CSVFile& out = *file;
  out.setRecordFormat(node.timestamped());
  out.describeAs<T>();
  out.createSubDirectory();
  bool begun = false;
  for (const auto& chunk : node.chunks()) {
    // An empty chunk is worth a line only for types that keep a last value, and only while that
    // value is not yet in the current file. Skipped chunks do not open a file.
    if (chunk->samples.empty() && (!writeLastValue || out.latestRecordWritten())) continue;
    out.open();
    // Taken once, before the first record: if the third chunk fails, the lines of the first two
    // are removed as well, and the node's write counts as a whole or not at all.
    if (!begun) out.beginWrite();
    begun = true;
    try {
      if (!chunk->samples.empty()) {
        for (const T& record : chunk->samples) out.writeRecord(record, node.timestamped());
        out.finishChunk(chunk->samples.size(), chunk->lost_i);
      } else {
        out.writeRecord(node.lastSample(), node.timestamped());
        // Set after the record, because incrementStreamOnLimit() clears the flag when it starts a
        // new file. The value then counts as a chunk of one record without loss.
        out.setLatestRecordWritten(true);
        out.finishChunk(1, 0);
      }
    } catch (...) {
      out.abandonWrite();
      throw;
    }
  }
  if (describe_i) {
    // Must precede incrementSubDirectory(), which clears the names and chunk lists being
    // described. The number returned below is then that of the new folder.
    out.writeStructure(Type2Type<T>());
    out.incrementSubDirectory();
  }
  return out.directoryNumber();
}

void WriteNodeToXML::visit(const vqNodeNone&) {}
// The last argument is true for strings, integers and CoreDouble: a chunk without samples then
// still records the last value. The other record types pass false and skip empty chunks.
void WriteNodeToXML::visit(const vqData<std::string>& node) { result_i = writeChunks(node, file_i, true); }
void WriteNodeToXML::visit(const vqData<CoreInteger>& node) { result_i = writeChunks(node, file_i, true); }
void WriteNodeToXML::visit(const vqData<std::uint64_t>& node) { result_i = writeChunks(node, file_i, true); }
void WriteNodeToXML::visit(const vqData<vqDemodSample>& node) { result_i = writeChunks(node, file_i, false); }
void WriteNodeToXML::visit(const vqData<vqAuxInSample>& node) { result_i = writeChunks(node, file_i, false); }
void WriteNodeToXML::visit(const vqData<vqDioSample>& node) { result_i = writeChunks(node, file_i, false); }
void WriteNodeToXML::visit(const vqData<CoreDouble>& node) { result_i = writeChunks(node, file_i, true); }
void WriteNodeToXML::visit(const vqData<vqPwaWave>& node) { result_i = writeChunks(node, file_i, false); }
void WriteNodeToXML::visit(const vqData<vqScopeWave>& node) { result_i = writeChunks(node, file_i, false); }
void WriteNodeToXML::visit(const vqData<vqTreeChanged>& node) { result_i = writeChunks(node, file_i, false); }
void WriteNodeToXML::visit(const vqData<vqWaveProperty>& node) { result_i = writeChunks(node, file_i, false); }
void WriteNodeToXML::visit(const vqData<vqAnyCluster>& node) { result_i = writeChunks(node, file_i, false); }
void WriteNodeToXML::visit(const vqData<CoreAsyncReply>& node) { result_i = writeChunks(node, file_i, false); }

}  // namespace norvex
