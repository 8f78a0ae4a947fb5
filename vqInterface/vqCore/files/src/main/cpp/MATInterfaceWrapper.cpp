/*
 * Saves a node tree as one MAT file inside a numbered directory. The save overloads differ only in
 * which paths they accept and whether they move on to the next directory; save1Lookup does the
 * work for them. It builds the elements in memory, serializes them into a ReplacingFile, and lets
 * FileColumnSink note where gathered columns belong so that they are filled in afterwards. The
 * counters change only after the commit, so a save that throws leaves them as they were and the
 * next one uses the same path.
 */
#include "MATInterfaceWrapper.hpp"

#include "MATInterface.hpp"
#include "Mattree.hpp"
#include "ReplacingFile.hpp"
#include "SaveNames.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace norvex {

namespace {

// The number in decimal with at least `digits` digits; never truncated.
std::string zeroPadded(std::uint64_t number, std::size_t digits) {
  std::string text = std::to_string(number);
  if (text.size() < digits) text.insert(0, digits - text.size(), '0');
  return text;
}

// Writes the gathered columns of a save at the offsets the stream left for
// them, each storage's columns together, block by block, so that its records
// are read once.
class FileColumnSink : public MATColumnSink {
public:
  explicit FileColumnSink(detail::ReplacingFile& file) : file_i(file) {}

  // Leaves a gap of the array's full size and keeps only its address, so the element tree must
  // outlive writeDeferred.
  void defer(std::ostream&, const MATGatheredArray& array) override {
    deferred_i.push_back({&array, file_i.position()});
    file_i.skip(std::uint64_t(array.count()) * array.valueSize());
  }

  void writeDeferred() {
    // The buffer has 64 bits per value, so values of up to 8 bytes fit.
    std::vector<std::uint64_t> block(kBlockValues);
    for (std::size_t first = 0; first < deferred_i.size();) {
      std::size_t end = first + 1;
      // A group is a run of neighbours with the same storage and count; equal counts let one block
      // range serve all its columns.
      while (end < deferred_i.size() && deferred_i[end].array->storage() == deferred_i[first].array->storage() &&
             deferred_i[end].array->count() == deferred_i[first].array->count()) {
        ++end;
      }
      const std::size_t count = deferred_i[first].array->count();
      for (std::size_t at = 0; at < count; at += kBlockValues) {
        // 40000 records are done as blocks of 16384, 16384 and 7232.
        const std::size_t n = std::min(kBlockValues, count - at);
        for (std::size_t k = first; k < end; ++k) {
          const MATGatheredArray& array = *deferred_i[k].array;
          array.fill(at, n, block.data());
          file_i.writeAt(block.data(), n * array.valueSize(), deferred_i[k].offset + at * array.valueSize());
        }
      }
      first = end;
    }
    deferred_i.clear();
  }

private:
  // Records per block: the block's records stay cached while every column
  // of them is written.
  static constexpr std::size_t kBlockValues = 16384;
  struct Deferred {
    const MATGatheredArray* array;
    std::uint64_t offset;
  };
  detail::ReplacingFile& file_i;
  std::vector<Deferred> deferred_i;
};

}  // namespace

MATInterfaceWrapper::MATInterfaceWrapper(const std::string& directory, const std::string& baseName,
                                         std::size_t directoryNumber)
    : directory_i(directory), baseName_i(baseName), directoryNumber_i(directoryNumber) {}

void MATInterfaceWrapper::updateDirectoryCounter(std::size_t number) {
  if (number != directoryNumber_i) fileNumber_i = 0;
  directoryNumber_i = number;
}

std::string MATInterfaceWrapper::directoryPath() const {
  // Base name "run" and directory number 7 give "run_007"; number 1000 gives "run_1000".
  return directory_i + "/" + baseName_i + "_" + zeroPadded(directoryNumber_i, 3) + "/";
}

std::string MATInterfaceWrapper::filePath() const {
  return directoryPath() + baseName_i + "_" + zeroPadded(fileNumber_i, 5) + ".mat";
}

std::size_t MATInterfaceWrapper::save(const DAQNodeTree& tree) { return save1Lookup(tree, SaveUnfiltered(), false); }

std::size_t MATInterfaceWrapper::save(const std::pair<DAQNodeTree, bool>& treeAndFlag) {
  return save1Lookup(treeAndFlag.first, SaveUnfiltered(), treeAndFlag.second);
}

std::size_t MATInterfaceWrapper::save(const DAQNodeTree& tree, const std::vector<std::string>& paths) {
  // Paths must match exactly, and an empty list accepts no entry.
  const auto listed = [&paths](const std::string& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
  };
  return save1Lookup(tree, listed, false);
}

std::size_t MATInterfaceWrapper::save1Lookup(const DAQNodeTree& tree, const PathFilter& accept, bool advance) {
  checkFileNameComponent(baseName_i);

  // The whole tree becomes elements, and is checked against what the format
  // can hold, before anything is created on disk.
  std::vector<std::pair<std::string, vqNodePtr>> entries;
  for (const auto& entry : tree) {
    if (accept(entry.first)) entries.emplace_back(entry.first, entry.second);
  }
  // A file keeps the data of every node, also where paths collide.
  mattree<vqNodePtr> paths = mattreeBuildKeepingAll<vqNodePtr>(entries);
  const MATElementPtr root = MATInterface::mxTreeConversion(paths);
  finishMATTree(*root);
  const std::uint64_t rootBytes = root->size();

  // directoryPath() ends in a slash, so parent_path() only strips that slash and still names the
  // save directory itself.
  const std::filesystem::path directory = std::filesystem::path(directoryPath()).parent_path();
  std::filesystem::create_directories(directory);
  if (!std::filesystem::is_directory(directory)) {
    throw std::filesystem::filesystem_error("Cannot create the save directory", directory,
                                            std::make_error_code(std::errc::not_a_directory));
  }
  const std::string path = filePath();
  detail::ReplacingFile file(path);
  FileColumnSink columns(file);
  MATColumnSink::attach(file.stream(), &columns);
  writeMATHeader(file.stream());
  root->serializeRoot(file.stream());
  MATColumnSink::attach(file.stream(), nullptr);
  // Must come before the commit: until now the skipped ranges lack their column values. The arrays
  // are still alive because root holds the tree.
  columns.writeDeferred();
  file.commit();

  ++fileNumber_i;
  directoryBytes_i += rootBytes;
  savedBytes_i = directoryBytes_i;
  // When advancing from directory 4, the return value is 5 and the next file is number 0 there.
  // savedBytes_i was set above, so it keeps the total of the directory just left.
  if (advance) {
    ++directoryNumber_i;
    fileNumber_i = 0;
    directoryBytes_i = 0;
  }
  return directoryNumber_i;
}

}  // namespace norvex
