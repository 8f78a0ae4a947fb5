#pragma once
// The MAT saving front: the one place where node trees become MAT files. A
// front numbers its files D/B_NNN/B_nnnnn.mat (directory D, base name B,
// directory number NNN of at least 3 digits, file number nnnnn of at least
// 5) and decides when the directory number advances.
//
// A save converts the whole tree before it touches the disk, writes the file
// under a temporary name and renames it when every byte is written. Any
// failure (a bad base name, a conversion that fails, a directory or file that
// cannot be made or written) throws with the path, leaves no file behind and
// changes no counter.

#include "DAQNode.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

class MATInterfaceWrapper {
public:
  MATInterfaceWrapper(const std::string& directory, const std::string& baseName, std::size_t directoryNumber);

  // A new directory number restarts the file number at 0.
  void updateDirectoryCounter(std::size_t number);

  // Each save writes the next file and returns the directory number after it.
  std::size_t save(const DAQNodeTree& tree);
  // Advances the directory after writing the file when the flag is set.
  std::size_t save(const std::pair<DAQNodeTree, bool>& treeAndFlag);
  // Writes only the nodes whose path is one of paths.
  std::size_t save(const DAQNodeTree& tree, const std::vector<std::string>& paths);

  // Bytes of data saved into the directory by the most recent save; kept when
  // the directory advances.
  std::uint64_t getSavedBytes() const { return savedBytes_i; }

  std::size_t directoryNumber() const { return directoryNumber_i; }
  std::size_t fileNumber() const { return fileNumber_i; }
  std::uint64_t directoryBytes() const { return directoryBytes_i; }
  // Where the next save writes.
  std::string directoryPath() const;
  std::string filePath() const;

private:
  using PathFilter = std::function<bool(const std::string&)>;
  std::size_t save1Lookup(const DAQNodeTree& tree, const PathFilter& accept, bool advance);

  std::string directory_i;
  std::string baseName_i;
  std::size_t directoryNumber_i;
  std::size_t fileNumber_i = 0;
  std::uint64_t directoryBytes_i = 0;
  std::uint64_t savedBytes_i = 0;
};

// The filter of the plain and pair saves: every path.
struct SaveUnfiltered {
  bool operator()(const std::string&) const { return true; }
};

}  // namespace norvex
