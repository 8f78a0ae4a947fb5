#pragma once
// Saving node trees as folders of CSV files described by structure.xml, and
// reading the comma-separated layout described by a struct.xml back.
//
// A save into D with base name B and directory number N writes
//   D/structure.xml                 the description, replaced by every save
//   D/B_NNN/F_nnnnn.csv             the files of one node (F from its path)

#include "CSVFile.hpp"
#include "DAQNode.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

class CSVInterface {
public:
  // The base name must be one file-name component whose "."-separated
  // pieces are XML names; the separator must not be empty nor hold a quote,
  // carriage return, line feed or anything a number is written with (a
  // letter, digit, point or sign). Both are checked here (VQException).
  CSVInterface(const std::string& author, const std::string& description, std::uint64_t directoryNumber,
               const std::string& baseName, const std::string& separator);

  // Why `separator` cannot separate fields (empty, a quote or a line break);
  // empty when it can.
  static std::string separatorRefusal(const std::string& separator);

  // Every node, no node entries in structure.xml (module saves).
  std::uint64_t save(const std::string& directory, const DAQNodeTree& tree);
  // Every node; with the flag set each node gets its entry and its file moves
  // on to the next directory number.
  std::uint64_t save(const std::string& directory, const std::pair<DAQNodeTree, bool>& treeAndFlag);
  // Only the listed paths; files of unlisted paths stop counting bytes.
  std::uint64_t save(const std::string& directory, const DAQNodeTree& tree, const std::vector<std::string>& paths);

  std::uint64_t getBytesSaved() const;
  // The nodes the latest save wrote in full: after a failed save, those
  // written before the failure.
  const std::vector<std::string>& savedPaths() const { return savedPaths_i; }
  void updateDirectoryCounter(std::uint64_t number);
  std::uint64_t getDirectoryCounter() const { return directoryNumber_i; }
  const std::string& getSeparator() const { return separator_i; }
  // Takes over what an earlier front described, so that a front made for
  // another separator keeps the earlier recordings in structure.xml. Call it
  // before the first save.
  void keepDescriptionOf(const CSVInterface& earlier) { tree_i = earlier.tree_i; }
  void setAuthor(const std::string& author) { author_i = author; }
  const std::string& getAuthor() const { return author_i; }
  void setDescription(const std::string& description) { descriptionText_i = description; }
  const std::string& getDescription() const { return descriptionText_i; }
  void addVQHeader();
  void writeXML(const std::string& directory);

  // Reads a folder holding struct.xml (or a given .xml file, whose folder then
  // holds the data files) into the tree; nodes already in the tree stay.
  void load(const std::string& path, DAQNodeTree& tree);

  const boost::property_tree::ptree& descriptionTree() const { return tree_i; }
  // Lower line and byte limits for the files made from now on (tests).
  void setFileLimits(std::uint64_t rows, std::uint64_t bytes) {
    rowLimit_i = rows;
    byteLimit_i = bytes;
  }

private:
  std::uint64_t saveNodes(const std::string& directory, const DAQNodeTree& tree, const std::vector<std::string>* paths,
                          bool describe);
  std::shared_ptr<CSVFile> fileFor(const std::string& path, const std::string& directory);
  // The node's file-system name, with the first free suffix when another
  // path took it already.
  std::string freeFileSystemName(const std::string& path);

  boost::property_tree::ptree tree_i;
  std::string author_i;
  std::string descriptionText_i;
  std::map<std::string, std::shared_ptr<CSVFile>> files_i;
  std::uint64_t directoryNumber_i;
  std::string baseName_i;
  std::string separator_i;
  std::set<std::string> takenNames_i;
  std::vector<std::string> savedPaths_i;
  std::uint64_t rowLimit_i = CSVFile::kRowLimit;
  std::uint64_t byteLimit_i = CSVFile::kByteLimit;
};

// Writes one node through its CSVFile; lives for one step of a save. The
// node's entry goes into the description tree the file was made with.
class WriteNodeToXML : public DAQNodeVisitor {
public:
  WriteNodeToXML(boost::property_tree::ptree& description, const std::string& path, const std::string& directory,
                 std::shared_ptr<CSVFile> file, bool describe);

  std::uint64_t write(vqNode& node);

  void visit(const vqNodeNone& node) override;
  void visit(const vqData<std::string>& node) override;
  void visit(const vqData<CoreInteger>& node) override;
  void visit(const vqData<std::uint64_t>& node) override;
  void visit(const vqData<vqDemodSample>& node) override;
  void visit(const vqData<vqAuxInSample>& node) override;
  void visit(const vqData<vqDioSample>& node) override;
  void visit(const vqData<CoreDouble>& node) override;
  void visit(const vqData<vqPwaWave>& node) override;
  void visit(const vqData<vqScopeWave>& node) override;
  void visit(const vqData<vqTreeChanged>& node) override;
  void visit(const vqData<vqWaveProperty>& node) override;
  void visit(const vqData<vqAnyCluster>& node) override;
  void visit(const vqData<CoreAsyncReply>& node) override;

  template <typename T>
  std::uint64_t writeChunks(const vqData<T>& node, const std::shared_ptr<CSVFile>& file, bool writeLastValue);

private:
  std::string path_i;
  std::string directory_i;
  std::shared_ptr<CSVFile> file_i;
  std::uint64_t result_i = 0;
  bool describe_i;
};

}  // namespace norvex
