#pragma once
// The CSV files of one saved signal: numbered files in a numbered
// sub-directory of the save directory, rolled at a line or byte limit, with
// the counters that the save's structure.xml describes them with.

#include "DAQNode.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace norvex {

// Selects an overload by type alone.
template <typename T>
struct Type2Type {
  using OriginalType = T;
};

// The node path without its leading and trailing "/", every other "/" made
// "_": the stem of the node's CSV file names.
std::string devicePathToFsName(std::string path);

// Appends the numbers of a chunk-size text (split at blanks and commas; a
// token without digits gives 0) to sizes.
void getChunkSizes(std::vector<int>& sizes, const std::string& text);

namespace detail {

// A file written through a buffer of our own. Every failure to open, write
// or close throws VQException naming the file; position() counts the bytes
// the file holds, the buffered ones included.
class CSVOutput {
public:
  CSVOutput() = default;
  CSVOutput(const CSVOutput&) = delete;
  CSVOutput& operator=(const CSVOutput&) = delete;
  ~CSVOutput();

  // Appends to an existing file, or truncates it when `truncate` is set.
  void open(const std::string& path, bool truncate);
  bool isOpen() const { return fd_i >= 0; }
  void write(const char* data, std::size_t size);
  void write(const std::string& text) { write(text.data(), text.size()); }
  // Hands the buffered bytes to the operating system.
  void flush();
  void close();
  // Closes without writing what is buffered; reports nothing.
  void discard() noexcept;
  std::uint64_t position() const { return position_i; }

private:
  void writeOut(const char* data, std::size_t size);

  int fd_i = -1;
  std::string path_i;
  std::string buffer_i;
  std::uint64_t position_i = 0;
};

// Number and text fields in the form every CSV line uses: the C locale
// whatever the process locale, integers from their full 64-bit value.
void appendUnsigned(std::string& line, std::uint64_t value);
void appendSigned(std::string& line, std::int64_t value);
void appendDouble(std::string& line, double value, int precision);
// A text holding the separator, a quote, a carriage return or a line feed
// (or ending with the start of the separator) is quoted, inner quotes
// doubled; any other text goes as it is.
void appendText(std::string& line, const std::string& text, const std::string& separator);

}  // namespace detail

class CSVFile {
public:
  static constexpr std::uint64_t kRowLimit = 1048576;
  static constexpr std::uint64_t kByteLimit = 200000000;

  CSVFile(const std::string& nodePath, const std::string& outputDirectory, const std::string& baseName,
          boost::property_tree::ptree& description);
  // With the file-system name chosen by the owner (a name another path took
  // already gets a suffix there).
  CSVFile(const std::string& nodePath, const std::string& outputDirectory, const std::string& baseName,
          boost::property_tree::ptree& description, const std::string& fsName);
  CSVFile(const CSVFile&) = delete;
  CSVFile& operator=(const CSVFile&) = delete;
  ~CSVFile();

  // ---- Files and directories
  void open();
  void close();
  void flush();
  bool isOpen() const { return output_i.isOpen(); }
  void incrementStreamOnLimit();
  void incrementSubDirectory();
  // Moving on to folder `number` while the current one holds chunks this
  // file wrote since its entry was last made: the entry is made there first
  // and the counts start anew, so that the folder left is described as a
  // recording's last one is. Needs the kind (describeAs); without one, or
  // without a chunk, nothing changes.
  void leaveFolder(std::uint64_t number);
  // The node kind the file's entry describes.
  template <typename T>
  void describeAs() {
    describe_i = [this] { writeStructure(Type2Type<T>()); };
  }
  void setDirectoryCounter(std::uint64_t number);
  void createSubDirectory();
  std::string makeSubDirectoryName() const;
  std::string makeFilename() const;
  std::string makeFullFilename() const;

  // ---- Counters
  void addFilename();
  void addChunkSize(std::uint64_t records);
  // The samples a stream's chunk lacks (its placeholders and those past
  // their cap), in the order of the chunk sizes.
  void addChunkLoss(std::uint64_t lost);
  void incrementChunkCount() { ++chunkCount_i; }
  void updateBytesWritten();
  std::uint64_t getBytes() const { return bytesInFile_i + closedFileBytes_i; }
  void resetByteCounter() { bytesInFile_i = closedFileBytes_i = 0; }
  std::uint64_t fileCount() const { return fileNumber_i + 1; }

  // ---- Lines of the ten line kinds; the header's record is not read
  void writeFileHeader(const vqDemodSample&);
  void writeFileHeader(const vqAuxInSample&);
  void writeFileHeader(const vqDioSample&);
  void writeFileHeader(const CoreDouble&);
  void writeFileHeader(const CoreInteger&);
  void writeFileHeader(const std::uint64_t&);
  void writeFileHeader(const std::string&);
  void writeFileHeader(const vqTreeChanged&);
  void writeFileHeader(const CoreAsyncReply&);
  void writeFileHeader(const vqWaveProperty&);
  void write(const vqDemodSample& s);
  void write(const vqAuxInSample& s);
  void write(const vqDioSample& s);
  void write(const CoreDouble& s);
  void write(const CoreInteger& s);
  void write(const std::uint64_t& s);
  void write(const std::string& s);
  void write(const vqTreeChanged& s);
  void write(const CoreAsyncReply& s);
  void write(const vqWaveProperty& s);

  // ---- Records of the three wave kinds, header line included when due
  void writeData(const vqAnyCluster& cluster, bool recordFormat);
  void writeData(const vqScopeWave& wave, bool recordFormat);
  void writeData(const vqPwaWave& wave, bool recordFormat);
  void write(const vqScopeWave& wave);
  void writeOld(const vqScopeWave& wave);
  void write(const vqAnyCluster& cluster);
  void write(const vqPwaWave& wave);

  // One record with its header line when due; the flag is the node's
  // record format, read by the scope kind only.
  template <typename R>
  void writeRecord(const R& record, bool recordFormat);
  // A node's chunks of one save are written whole or not at all, as the
  // save engine writes a failed node again in full: beginWrite marks where
  // the first chunk starts (after open), finishChunk hands a chunk's lines
  // to the file before it is counted, abandonWrite takes everything since
  // the mark back, out of every file the write rolled on to.
  void beginWrite();
  void finishChunk(std::uint64_t records, std::uint64_t lost);
  void abandonWrite() noexcept;

  // ---- Description entries (structure.xml)
  void writeStructure(Type2Type<vqDemodSample>);
  void writeStructure(Type2Type<vqAuxInSample>);
  void writeStructure(Type2Type<vqDioSample>);
  void writeStructure(Type2Type<CoreDouble>);
  void writeStructure(Type2Type<CoreInteger>);
  void writeStructure(Type2Type<std::uint64_t>);
  void writeStructure(Type2Type<std::string>);
  void writeStructure(Type2Type<vqTreeChanged>);
  void writeStructure(Type2Type<CoreAsyncReply>);
  void writeStructure(Type2Type<vqWaveProperty>);
  void writeStructure(Type2Type<vqAnyCluster>);
  void writeStructure(Type2Type<vqScopeWave>);
  void writeStructure(Type2Type<vqPwaWave>) {}
  void WritePTreeHeader(boost::property_tree::ptree& entry, const std::string& kindText);
  static void addSignalToPt(boost::property_tree::ptree& columns, const std::string& column, const std::string& name,
                            const std::string& datatype, const std::string& signal);
  std::string trimFilenames() const;
  std::string trimChunkSizes() const;
  std::string trimChunkLosses() const;

  // ---- Set by the owner before a save
  void setSeparator(const std::string& separator) { separator_i = separator; }
  // A new save folder needs its sub-directory made again.
  void setOutputDirectory(const std::string& directory) {
    if (directory != outputDirectory_i) subDirectoryCreated_i = false;
    outputDirectory_i = directory;
  }
  void setFileNumber(std::uint64_t number) { fileNumber_i = number; }
  // The node's record format, which selects the scope lines and columns.
  void setRecordFormat(bool full) { recordFormat_i = full; }
  // Lower limits for tests of the rolling.
  void setLimits(std::uint64_t rows, std::uint64_t bytes) {
    rowLimit_i = rows;
    byteLimit_i = bytes;
  }

  // ---- State read by the chunk writer and by tests
  const std::string& nodePath() const { return nodePath_i; }
  const std::string& fileSystemName() const { return fsName_i; }
  std::uint64_t rowCount() const { return rowCount_i; }
  std::uint64_t chunkCount() const { return chunkCount_i; }
  std::uint64_t directoryNumber() const { return directoryNumber_i; }
  std::uint64_t fileNumber() const { return fileNumber_i; }
  bool latestRecordWritten() const { return latestWritten_i; }
  void setLatestRecordWritten(bool written) { latestWritten_i = written; }

private:
  // Starts a line; fields are added with the separator between them.
  void beginLine();
  void field(std::uint64_t value);
  void fieldSigned(std::int64_t value);
  void field(double value, int precision = 6);
  void fieldText(const std::string& text);
  // One empty field (a separator) per value, for the header's value columns.
  void emptyFields(std::size_t count);
  void header(std::initializer_list<const char*> names);
  // Writes the line and counts it.
  void endLine();
  // Closes the file and begins folder `number` with no chunk, file or line
  // counted.
  void startFolder(std::uint64_t number);
  // A stream's entry (`stream`) also says what each chunk lacks.
  void addEntry(const std::string& kindText, const boost::property_tree::ptree& columns, bool stream = false);

  std::string nodePath_i;
  std::string fsName_i;
  std::string outputDirectory_i;
  boost::property_tree::ptree& description_i;
  std::uint64_t rowCount_i = 0;
  std::string separator_i = "; ";
  bool headerFlag_i = true;
  std::uint64_t rowLimit_i = kRowLimit;
  std::uint64_t byteLimit_i = kByteLimit;
  std::string baseName_i;
  std::uint64_t directoryNumber_i = 0;
  std::string subDirectoryName_i;
  std::uint64_t fileNumber_i = 0;
  detail::CSVOutput output_i;
  std::uint64_t chunkCount_i = 0;
  std::uint64_t closedFileBytes_i = 0;
  std::uint64_t bytesInFile_i = 0;
  std::string chunkSizes_i;
  std::string chunkLosses_i;
  std::string fileNames_i;
  bool subDirectoryCreated_i = false;
  bool latestWritten_i = false;
  bool recordFormat_i = false;
  // A chunk failed: the next record starts the next file.
  bool rollDue_i = false;
  // A 32-bit scope sample was written into the current sub-directory.
  bool scopeWide_i = false;
  std::string line_i;
  bool lineEmpty_i = true;
  // Makes this file's entry for its node's kind (describeAs).
  std::function<void()> describe_i;
  // Where the node's write began: the file and its size, and the counters
  // the write moves on.
  struct WriteStart {
    std::uint64_t rows = 0;
    std::uint64_t fileNumber = 0;
    std::uint64_t position = 0;
    std::uint64_t chunkCount = 0;
    std::size_t chunkSizesLength = 0;
    std::size_t chunkLossesLength = 0;
    std::size_t fileNamesLength = 0;
    bool latestWritten = false;
  } writeStart_i;
};

template <typename R>
void CSVFile::writeRecord(const R& record, bool recordFormat) {
  incrementStreamOnLimit();
  if (rowCount_i == 0 && headerFlag_i) writeFileHeader(record);
  write(record);
  updateBytesWritten();
  (void)recordFormat;
}

template <>
inline void CSVFile::writeRecord(const vqAnyCluster& record, bool recordFormat) {
  writeData(record, recordFormat);
  updateBytesWritten();
}
template <>
inline void CSVFile::writeRecord(const vqScopeWave& record, bool recordFormat) {
  writeData(record, recordFormat);
  updateBytesWritten();
}
template <>
inline void CSVFile::writeRecord(const vqPwaWave& record, bool recordFormat) {
  writeData(record, recordFormat);
  updateBytesWritten();
}

}  // namespace norvex
