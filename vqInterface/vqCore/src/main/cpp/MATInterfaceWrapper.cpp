/*
 * Saves a node tree as numbered MAT files in numbered directories. Each save overload picks a path
 * filter and an advance flag and hands them to save1Lookup, which builds the whole element tree in
 * memory, writes it through a replacing file and then moves the counters. directoryNumber_i and
 * fileNumber_i decide the next path, so they change only after a commit or through
 * updateDirectoryCounter.
 */
#include "MATInterfaceWrapper.hpp"

#include "MATInterface.hpp"
#include "Mattree.hpp"
#include "ReplacingFile.hpp"
#include "SaveNames.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace norvex {

namespace {

// The number in decimal with at least `digits` digits; never truncated.
std::string zeroPadded(std::uint64_t number, std::size_t digits) {
  std::string text = std::to_string(number);
  if (text.size() < digits) text.insert(0, digits - text.size(), '0');
  return text;
}

}  // namespace

MATInterfaceWrapper::MATInterfaceWrapper(const std::string& directory, const std::string& baseName,
                                         std::size_t directoryNumber)
    : directory_i(directory), baseName_i(baseName), directoryNumber_i(directoryNumber) {}

// A new number starts its files at 0 again; the same number leaves the file count running.
void MATInterfaceWrapper::updateDirectoryCounter(std::size_t number) {
  if (number != directoryNumber_i) fileNumber_i = 0;
  directoryNumber_i = number;
}

std::string MATInterfaceWrapper::directoryPath() const {
  return directory_i + "/" + baseName_i + "_" + zeroPadded(directoryNumber_i, 3) + "/";
}

// With base name "demod", directory 0 and file 12 this ends in demod_000/demod_00012.mat.
std::string MATInterfaceWrapper::filePath() const {
  return directoryPath() + baseName_i + "_" + zeroPadded(fileNumber_i, 5) + ".mat";
}

std::size_t MATInterfaceWrapper::save(const DAQNodeTree& tree) { return save1Lookup(tree, SaveUnfiltered(), false); }

std::size_t MATInterfaceWrapper::save(const std::pair<DAQNodeTree, bool>& treeAndFlag) {
  return save1Lookup(treeAndFlag.first, SaveUnfiltered(), treeAndFlag.second);
}

std::size_t MATInterfaceWrapper::save(const DAQNodeTree& tree, const std::vector<std::string>& paths) {
  const auto listed = [&paths](const std::string& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
  };
  return save1Lookup(tree, listed, false);
}

std::size_t MATInterfaceWrapper::save1Lookup(const DAQNodeTree& tree, const PathFilter& accept, bool advance) {
  // Comes first because the base name goes into both the directory and the file name.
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

  // directoryPath() ends in a slash, and parent_path() only takes that off.
  const std::filesystem::path directory = std::filesystem::path(directoryPath()).parent_path();
  std::filesystem::create_directories(directory);
  if (!std::filesystem::is_directory(directory)) {
    throw std::filesystem::filesystem_error("Cannot create the save directory", directory,
                                            std::make_error_code(std::errc::not_a_directory));
  }
  const std::string path = filePath();
  detail::ReplacingFile file(path);
  writeMATHeader(file.stream());
  root->serializeRoot(file.stream());
  file.commit();

  // Reached only after commit(): a save that throws leaves the counters alone, and the next one
  // uses the same path.
  ++fileNumber_i;
  directoryBytes_i += rootBytes;
  savedBytes_i = directoryBytes_i;
  if (advance) {
    ++directoryNumber_i;
    fileNumber_i = 0;
    directoryBytes_i = 0;
  }
  // After an advance this is the number of the next directory, not of the one just written.
  return directoryNumber_i;
}

}  // namespace norvex
