/*
 * Turns records into separated text lines and spreads them over numbered files in numbered
 * folders. A write method builds a line in line_i field by field, and endLine() hands it to a
 * buffered output that owns the file descriptor and counts bytes. Row and byte counts decide when
 * incrementStreamOnLimit() moves to the next file, and a row count of zero makes the wave writers
 * put a header first. beginWrite() records the state that abandonWrite() goes back to when a write
 * fails, so it has to run after open() and before the first record.
 */
#include "CSVFile.hpp"

#include "VQException.hpp"
#include "VQLogger.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvex {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- names

std::string devicePathToFsName(std::string path) {
  // Trailing slashes go first, then leading ones, and those left inside become '_': "/dev/0/x/"
  // gives "dev_0_x". A path of slashes alone gives an empty name. Different paths can give the
  // same name, as "/a/b" and "/a_b" do, so callers that need unique names must see to it
  // themselves.
  const auto last = path.find_last_not_of('/');
  path.erase(last == std::string::npos ? 0 : last + 1);
  path.erase(0, path.find_first_not_of('/'));
  for (char& c : path) {
    if (c == '/') c = '_';
  }
  return path;
}

namespace {

// Pads with zeros on the left up to width but never cuts: 7 with width 3 gives "007", while 1234
// stays "1234". The longest 64-bit number has 20 digits, so the buffer is large enough.
std::string numbered(std::uint64_t number, std::size_t width) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  const std::size_t length = std::size_t(end - digits);
  std::string text(length < width ? width - length : 0, '0');
  return text.append(digits, end);
}

std::string systemError(const std::string& what, const std::string& path, int error) {
  return what + " '" + path + "': " + std::strerror(error);
}

}  // namespace

// ---------------------------------------------------------------- output

namespace detail {

namespace {
constexpr std::size_t kBufferSize = std::size_t{256} * 1024;
}

// An exception must not leave a destructor, so a failed last flush is logged here. Callers that
// need to learn of the failure have to call close() themselves.
CSVOutput::~CSVOutput() {
  if (!isOpen()) return;
  try {
    close();
  } catch (const std::exception& e) {
    VQLOG(error) << e.what();
  }
}

// Without truncate the file is opened for appending, so a file closed by an earlier save is
// continued at its end. The members change once both system calls have succeeded; after a throw
// the object is still closed.
void CSVOutput::open(const std::string& path, bool truncate) {
  if (isOpen()) close();
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND);
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) VQ_THROW(VQException(systemError("Cannot open the file", path, errno)));
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    // ::close() may overwrite errno, so the reason for the failure is kept before the descriptor
    // is given back.
    const int error = errno;
    ::close(fd);
    VQ_THROW(VQException(systemError("Cannot read the size of", path, error)));
  }
  fd_i = fd;
  path_i = path;
  // Counting starts at the size the file already has, which lets position() serve both as the file
  // size for the byte limit and as the place to cut a failed write.
  position_i = std::uint64_t(status.st_size);
  buffer_i.clear();
  buffer_i.reserve(kBufferSize);
}

void CSVOutput::write(const char* data, std::size_t size) {
  if (!isOpen()) VQ_THROW(VQException("Write to a closed CSV file."));
  // What is buffered goes out before a large block is written directly, or the bytes would land in
  // the wrong order. With 200 KiB buffered, a 100 KiB line first empties the buffer and is then
  // buffered itself; a 300 KiB line bypasses the buffer.
  if (buffer_i.size() + size > kBufferSize) flush();
  if (size >= kBufferSize) {
    writeOut(data, size);
  } else {
    buffer_i.append(data, size);
  }
  // Buffered bytes count too, so the position can be ahead of what is on disk until the next
  // flush.
  position_i += size;
}

void CSVOutput::flush() {
  if (!isOpen() || buffer_i.empty()) return;
  // If this throws, the buffer keeps its content although part of it may have been written.
  // Flushing again would repeat that part, which is why close() and abandonWrite() discard the
  // buffer after a failure.
  writeOut(buffer_i.data(), buffer_i.size());
  buffer_i.clear();
}

void CSVOutput::writeOut(const char* data, std::size_t size) {
  // The system may accept fewer bytes than asked, so the loop goes on with the rest. A signal
  // before any byte was written just repeats the call, and a result of zero is reported as EIO
  // because errno is not set then.
  while (size > 0) {
    const ssize_t written = ::write(fd_i, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      VQ_THROW(VQException(systemError("Cannot write to the file", path_i, written < 0 ? errno : EIO)));
    }
    data += written;
    size -= std::size_t(written);
  }
}

void CSVOutput::close() {
  if (!isOpen()) return;
  try {
    flush();
  } catch (...) {
    // Gives up the buffered bytes and the descriptor, so that the destructor does not try the same
    // flush again.
    discard();
    throw;
  }
  const std::string path = path_i;
  const int fd = fd_i;
  // Marked closed before the system call: even if that fails, the number must not be closed a
  // second time, as another file may have received it by then.
  fd_i = -1;
  buffer_i.clear();
  if (::close(fd) != 0 && errno != EINTR) VQ_THROW(VQException(systemError("Cannot close the file", path, errno)));
}

// Drops the buffered bytes without writing them and ignores the result of the close. It can be
// called when nothing is open.
void CSVOutput::discard() noexcept {
  if (fd_i >= 0) ::close(fd_i);
  fd_i = -1;
  buffer_i.clear();
}

void appendUnsigned(std::string& line, std::uint64_t value) {
  char digits[24];
  line.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void appendSigned(std::string& line, std::int64_t value) {
  char digits[24];
  line.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void appendDouble(std::string& line, double value, int precision) {
  // The conversion of %.<precision>g in the C locale, NaN and infinities
  // included, and independent of the process locale.
  char digits[64];
  line.append(digits, std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, precision).ptr);
}

namespace {
// True when the text holds the separator, or ends with the beginning of it
// so that the separator written after the text would be found too early.
bool clashesWithSeparator(const std::string& text, const std::string& separator) {
  if (separator.empty()) return false;
  if (text.find(separator) != std::string::npos) return true;
  // With the separator "::" the text "a:" would be written as "a:::", and a reader would split
  // after "a". The loop compares each proper beginning of the separator with the end of the text;
  // for a separator of one character it has nothing to do.
  for (std::size_t k = 1; k < separator.size() && k <= text.size(); ++k) {
    if (text.compare(text.size() - k, k, separator, 0, k) == 0) return true;
  }
  return false;
}
}  // namespace

void appendText(std::string& line, const std::string& text, const std::string& separator) {
  const bool quote = text.find_first_of("\"\r\n") != std::string::npos || clashesWithSeparator(text, separator);
  if (!quote) {
    line += text;
    return;
  }
  // Quotes inside the text are doubled, so a"b becomes "a""b". Line breaks are kept as they are,
  // so one row may span several lines of the file.
  line += '"';
  for (char c : text) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

}  // namespace detail

// ---------------------------------------------------------------- CSVFile

CSVFile::CSVFile(const std::string& nodePath, const std::string& outputDirectory, const std::string& baseName,
                 boost::property_tree::ptree& description)
    : CSVFile(nodePath, outputDirectory, baseName, description, devicePathToFsName(nodePath)) {}

// The file system name comes from the caller here, which lets two node paths that map to the same
// name write to different files. Nothing is created on disk yet; the name of file 0 is merely put
// on the list.
CSVFile::CSVFile(const std::string& nodePath, const std::string& outputDirectory, const std::string& baseName,
                 boost::property_tree::ptree& description, const std::string& fsName)
    : nodePath_i(nodePath),
      fsName_i(fsName),
      outputDirectory_i(outputDirectory),
      description_i(description),
      baseName_i(baseName) {
  subDirectoryName_i = makeSubDirectoryName();
  addFilename();
}

CSVFile::~CSVFile() {
  try {
    close();
  } catch (const std::exception& e) {
    VQLOG(error) << e.what();
  }
}

std::string CSVFile::makeSubDirectoryName() const { return baseName_i + "_" + numbered(directoryNumber_i, 3); }

// Number 12 of the node name "dev_0" gives "dev_0_00012.csv".
std::string CSVFile::makeFilename() const { return fsName_i + "_" + numbered(fileNumber_i, 5) + ".csv"; }

std::string CSVFile::makeFullFilename() const {
  return outputDirectory_i + "/" + subDirectoryName_i + "/" + makeFilename();
}

void CSVFile::createSubDirectory() {
  // The flag spares a file system call for each open. Whatever changes the folder number must
  // clear it, or the new folder would not be created.
  if (subDirectoryCreated_i) return;
  fs::create_directories(outputDirectory_i + "/" + subDirectoryName_i);
  subDirectoryCreated_i = true;
}

void CSVFile::open() {
  createSubDirectory();
  // Calling this on an open file changes nothing but makes sure of the folder, so the chunk loop
  // can call it for each chunk.
  if (output_i.isOpen()) return;
  output_i.open(makeFullFilename(), false);
  bytesInFile_i = output_i.position();
  // An empty file holds no line yet, whatever was written before (another
  // folder, a file removed between saves): it begins with its header.
  if (bytesInFile_i == 0) rowCount_i = 0;
}

void CSVFile::close() {
  if (!output_i.isOpen()) return;
  const std::uint64_t size = output_i.position();
  // The size is taken and the count of the open file reset before the close, which may throw.
  // closedFileBytes_i changes only after a close that succeeded.
  bytesInFile_i = 0;
  output_i.close();
  closedFileBytes_i = size;
}

void CSVFile::flush() { output_i.flush(); }

void CSVFile::incrementStreamOnLimit() {
  // Headers count as rows: with a row limit of 3 a file gets its header and two one-line records,
  // and the third record starts the next file. The test comes before a record, so a record of
  // several lines stays in one file and may exceed the limit.
  if (!rollDue_i && rowCount_i < rowLimit_i && bytesInFile_i <= byteLimit_i) return;
  rollDue_i = false;
  close();
  ++fileNumber_i;
  open();
  // Zero rows make the caller begin the new file with a header. The name is listed only after
  // open() succeeded, and clearing latestWritten_i allows the last known value to be written once
  // more into the new file.
  rowCount_i = 0;
  addFilename();
  latestWritten_i = false;
}

void CSVFile::incrementSubDirectory() { startFolder(directoryNumber_i + 1); }

void CSVFile::leaveFolder(std::uint64_t number) {
  // Nothing needs describing when the folder stays the same, when no chunk went into it, or when
  // no describing function has been set.
  if (number == directoryNumber_i || chunkCount_i == 0 || !describe_i) return;
  // Must run before startFolder(), which clears the file names, chunk sizes and losses gathered
  // for the old folder.
  describe_i();
  startFolder(number);
}

void CSVFile::startFolder(std::uint64_t number) {
  // The open file still belongs to the old folder, so it is closed before the number and the names
  // change.
  close();
  directoryNumber_i = number;
  subDirectoryName_i = makeSubDirectoryName();
  fileNumber_i = rowCount_i = chunkCount_i = 0;
  chunkSizes_i.clear();
  chunkLosses_i.clear();
  fileNames_i.clear();
  addFilename();
  subDirectoryCreated_i = latestWritten_i = scopeWide_i = rollDue_i = false;
}

void CSVFile::setDirectoryCounter(std::uint64_t number) {
  // Unlike startFolder(), this keeps the file number, row count and chunk lists. It suits a save
  // that goes on in the current folder.
  if (number != directoryNumber_i) subDirectoryCreated_i = false;
  directoryNumber_i = number;
  subDirectoryName_i = makeSubDirectoryName();
}

void CSVFile::addFilename() { fileNames_i += makeFilename() + " "; }

void CSVFile::addChunkSize(std::uint64_t records) {
  // The sizes form one text with a space after each number, such as "100 250 ". Entries are only
  // appended during a write, so abandonWrite() can undo them by shortening the text.
  detail::appendUnsigned(chunkSizes_i, records);
  chunkSizes_i += ' ';
}

void CSVFile::addChunkLoss(std::uint64_t lost) {
  detail::appendUnsigned(chunkLosses_i, lost);
  chunkLosses_i += ' ';
}

void CSVFile::updateBytesWritten() {
  if (output_i.isOpen()) bytesInFile_i = output_i.position();
}

void CSVFile::beginWrite() {
  // The lengths of the three lists are enough to restore them. The position is the size of the
  // file before the first new line, so the file has to be open by now.
  writeStart_i = WriteStart{rowCount_i,          fileNumber_i,         output_i.position(), chunkCount_i,
                            chunkSizes_i.size(), chunkLosses_i.size(), fileNames_i.size(),  latestWritten_i};
}

void CSVFile::abandonWrite() noexcept {
  // Nothing buffered goes out any more; what reached the disk is cut off by
  // name, also where the failure came with the close of a file.
  output_i.discard();
  std::error_code error;
  // The files the write rolled on to hold nothing but its lines.
  for (; fileNumber_i > writeStart_i.fileNumber; --fileNumber_i) {
    // remove() also returns false for a file that was never created; only a real error is logged.
    // If a write began in file 2 and reached file 4, files 4 and 3 are removed, file 2 is cut to
    // its old length, and the next record goes into file 3.
    if (!fs::remove(makeFullFilename(), error) && error) {
      VQLOG(error) << "Cannot remove '" << makeFullFilename() << "' after a failed write: " << error.message();
    }
  }
  fileNumber_i = writeStart_i.fileNumber;
  const std::string path = makeFullFilename();
  std::uint64_t size = 0;
  // Not a device such as /dev/full, which never held the lines.
  if (fs::is_regular_file(path, error)) {
    fs::resize_file(path, writeStart_i.position, error);
    if (error) VQLOG(error) << "Cannot cut a failed write off '" << path << "': " << error.message();
    // The size is read back because the cut may have failed; the remembered position stands in if
    // it cannot be read.
    const std::uintmax_t now = fs::file_size(path, error);
    size = error ? writeStart_i.position : std::uint64_t(now);
  }
  closedFileBytes_i = size;
  bytesInFile_i = 0;
  // An empty file has lost its header as well, so its rows start at zero and the header is written
  // again.
  rowCount_i = size == 0 ? 0 : writeStart_i.rows;
  chunkCount_i = writeStart_i.chunkCount;
  chunkSizes_i.resize(writeStart_i.chunkSizesLength);
  chunkLosses_i.resize(writeStart_i.chunkLossesLength);
  fileNames_i.resize(writeStart_i.fileNamesLength);
  latestWritten_i = writeStart_i.latestWritten;
  // What follows a failed write goes into a new file; a file left empty is
  // used again.
  rollDue_i = size > 0;
}

void CSVFile::finishChunk(std::uint64_t records, std::uint64_t lost) {
  // Flushed before the chunk is counted: if this throws, the chunk number and lists do not yet
  // include the chunk. Records carry chunkCount_i as it was before this call, so the first chunk
  // of a folder is number 0.
  output_i.flush();
  incrementChunkCount();
  addChunkSize(records);
  addChunkLoss(lost);
}

// ---------------------------------------------------------------- lines

void CSVFile::beginLine() {
  line_i.clear();
  // A flag of its own is needed because an empty text as first field leaves line_i empty, and the
  // next field must still be preceded by a separator.
  lineEmpty_i = true;
}

void CSVFile::field(std::uint64_t value) {
  if (!lineEmpty_i) line_i += separator_i;
  lineEmpty_i = false;
  detail::appendUnsigned(line_i, value);
}

void CSVFile::fieldSigned(std::int64_t value) {
  if (!lineEmpty_i) line_i += separator_i;
  lineEmpty_i = false;
  detail::appendSigned(line_i, value);
}

void CSVFile::field(double value, int precision) {
  if (!lineEmpty_i) line_i += separator_i;
  lineEmpty_i = false;
  detail::appendDouble(line_i, value, precision);
}

void CSVFile::fieldText(const std::string& text) {
  if (!lineEmpty_i) line_i += separator_i;
  lineEmpty_i = false;
  detail::appendText(line_i, text, separator_i);
}

void CSVFile::emptyFields(std::size_t count) {
  // Each separator opens one more column without a name. Seven header names followed by a count of
  // 3 give ten columns, as many as a data line with three samples has.
  for (std::size_t i = 0; i < count; ++i) line_i += separator_i;
}

void CSVFile::header(std::initializer_list<const char*> names) {
  beginLine();
  for (const char* name : names) {
    if (!lineEmpty_i) line_i += separator_i;
    lineEmpty_i = false;
    // Names are written unquoted, so they must not contain the separator, quotes or line breaks.
    line_i += name;
  }
}

void CSVFile::endLine() {
  line_i += '\n';
  output_i.write(line_i);
  // Counted after the write, so a line whose write threw is not included. Header lines are counted
  // too.
  ++rowCount_i;
}

// In these overloads the argument only selects the record type. The names must keep the order and
// number of the fields in the matching write().
void CSVFile::writeFileHeader(const vqDemodSample&) {
  header({"chunk", "timestamp", "x", "y", "freq", "phase", "dio", "trigger", "auxin0", "auxin1"});
  endLine();
}
void CSVFile::writeFileHeader(const vqAuxInSample&) {
  header({"chunk", "timestamp", "ch0", "ch1"});
  endLine();
}
void CSVFile::writeFileHeader(const vqDioSample&) {
  header({"chunk", "timestamp", "bits"});
  endLine();
}
void CSVFile::writeFileHeader(const CoreDouble&) {
  header({"chunk", "timestamp", "value"});
  endLine();
}
void CSVFile::writeFileHeader(const CoreInteger&) {
  header({"chunk", "timestamp", "value"});
  endLine();
}
void CSVFile::writeFileHeader(const std::uint64_t&) {
  header({"chunk", "value"});
  endLine();
}
void CSVFile::writeFileHeader(const std::string&) {
  header({"chunk", "value"});
  endLine();
}
void CSVFile::writeFileHeader(const vqTreeChanged&) {
  header({"chunk", "timestamp", "action", "name"});
  endLine();
}
void CSVFile::writeFileHeader(const CoreAsyncReply&) {
  header({"chunk", "timestamp", "sampletimestamp", "command", "resultcode", "tag"});
  endLine();
}
void CSVFile::writeFileHeader(const vqWaveProperty&) {
  header({"chunk", "timestamp", "id", "name", "status", "groupindex", "color"});
  endLine();
}

void CSVFile::write(const vqDemodSample& s) {
  beginLine();
  field(chunkCount_i);
  field(s.timestamp);
  field(s.x);
  field(s.y);
  // Frequencies get 14 significant digits, so 1234567.8912345 is written in full.
  field(s.frequency, 14);
  field(s.phase);
  // The cast picks the integer overload: other integer types convert equally well to std::uint64_t
  // and double, which would make the call ambiguous.
  field(std::uint64_t(s.bits));
  field(std::uint64_t(s.trigger));
  field(s.auxin0);
  field(s.auxin1);
  endLine();
}

void CSVFile::write(const vqAuxInSample& s) {
  beginLine();
  field(chunkCount_i);
  field(s.timestamp);
  field(s.ch0);
  field(s.ch1);
  endLine();
}

void CSVFile::write(const vqDioSample& s) {
  beginLine();
  field(chunkCount_i);
  field(s.timestamp);
  field(std::uint64_t(s.bits));
  endLine();
}

void CSVFile::write(const CoreDouble& s) {
  beginLine();
  field(chunkCount_i);
  field(s.timestamp);
  field(s.value);
  endLine();
}

void CSVFile::write(const CoreInteger& s) {
  beginLine();
  field(chunkCount_i);
  field(s.timestamp);
  // The unsigned overload would turn -1 into 18446744073709551615.
  fieldSigned(s.value);
  endLine();
}

void CSVFile::write(const std::uint64_t& s) {
  beginLine();
  field(chunkCount_i);
  field(s);
  endLine();
}

void CSVFile::write(const std::string& s) {
  beginLine();
  field(chunkCount_i);
  fieldText(s);
  endLine();
}

void CSVFile::write(const vqTreeChanged& s) {
  beginLine();
  field(chunkCount_i);
  field(s.timestamp);
  field(std::uint64_t(s.action));
  fieldText(s.name);
  endLine();
}

void CSVFile::write(const CoreAsyncReply& s) {
  beginLine();
  field(chunkCount_i);
  field(s.timestamp);
  field(s.sampletimestamp);
  field(std::uint64_t(s.command));
  // Read as a signed 32-bit number, so a code of 0xFFFFFFFF appears as -1.
  fieldSigned(std::int32_t(s.resultcode));
  field(std::uint64_t(s.tag));
  endLine();
}

void CSVFile::write(const vqWaveProperty& s) {
  beginLine();
  field(chunkCount_i);
  field(s.timestamp);
  field(s.id);
  fieldText(s.name);
  field(std::uint64_t(s.status));
  field(std::uint64_t(s.groupindex));
  field(std::uint64_t(s.color));
  endLine();
}

// ---------------------------------------------------------------- waves

void CSVFile::writeData(const vqAnyCluster& cluster, bool) {
  incrementStreamOnLimit();
  // An empty cluster writes neither header nor lines, and the header waits for the first cluster
  // that has an element. Its column count follows that first element, so lines of longer or
  // shorter elements have a different width.
  if (rowCount_i == 0 && headerFlag_i && !cluster.elements.empty()) {
    header({"chunk", "timestamp", "size", "fieldname"});
    emptyFields(cluster.elements.begin()->second.size());
    endLine();
  }
  write(cluster);
}

void CSVFile::write(const vqAnyCluster& cluster) {
  // One line per element, sharing the chunk number and timestamp; the size and name come before
  // the values.
  for (const auto& entry : cluster.elements) {
    beginLine();
    field(chunkCount_i);
    field(cluster.timeStamp);
    field(std::uint64_t(entry.second.size()));
    fieldText(entry.first);
    for (double value : entry.second) field(value);
    endLine();
  }
}

void CSVFile::writeData(const vqScopeWave& wave, bool recordFormat) {
  if (recordFormat) {
    write(wave);
  } else {
    writeOld(wave);
  }
}

// This form holds the 16-bit samples and the settings of channel 0 alone; write() has the full
// form with four channels and both sample widths.
void CSVFile::writeOld(const vqScopeWave& wave) {
  incrementStreamOnLimit();
  if (rowCount_i == 0 && headerFlag_i) {
    header({"chunk", "timestamp", "dt", "scopechannel", "triggerchannel", "bwlimit", "size"});
    // The unnamed columns match the wave that opens the file; later waves of another length do not
    // change the header.
    emptyFields(wave.wave16.size());
    endLine();
  }
  beginLine();
  field(chunkCount_i);
  field(wave.timestamp);
  field(wave.dt);
  field(std::uint64_t(wave.channelinput[0]));
  field(std::uint64_t(wave.triggerinput));
  field(std::uint64_t(wave.channelbwlimit[0]));
  field(std::uint64_t(wave.wave16.size()));
  for (std::int16_t sample : wave.wave16) fieldSigned(sample);
  endLine();
}

void CSVFile::write(const vqScopeWave& wave) {
  incrementStreamOnLimit();
  // The low two bits choose the sample array: 0 the 16-bit one, 1 the 32-bit one, and 2 or 3 none.
  // A sampleFormat of 5 gives 1 and so takes wave32, while the sampleFormat column still shows 5.
  const unsigned format = wave.sampleFormat & 0x3;
  const std::size_t samples = format == 0 ? wave.wave16.size() : format == 1 ? wave.wave32.size() : 0;
  if (rowCount_i == 0 && headerFlag_i) {
    // The header has 30 names, so a first wave of 100 samples gives 130 columns. Each channel
    // array has four names here and is written by a loop below, so array lengths and names must
    // change together.
    header({"chunk",
            "timestamp",
            "dt",
            "channelinput_0",
            "channelinput_1",
            "channelinput_2",
            "channelinput_3",
            "triggerenable",
            "triggerinput",
            "channelbwlimit_0",
            "channelbwlimit_1",
            "channelbwlimit_2",
            "channelbwlimit_3",
            "channelmath_0",
            "channelmath_1",
            "channelmath_2",
            "channelmath_3",
            "channelscaling_0",
            "channelscaling_1",
            "channelscaling_2",
            "channelscaling_3",
            "sequencenumber",
            "segmentnumber",
            "blocknumber",
            "totalsamples",
            "datatransfermode",
            "blockmarker",
            "flags",
            "sampleFormat",
            "size"});
    if (format < 2) {
      emptyFields(samples);
    } else {
      VQLOG(error) << "Unknown scope sample format in CSVFile.";
    }
    endLine();
  }
  beginLine();
  field(chunkCount_i);
  field(wave.timestamp);
  field(wave.dt);
  for (auto v : wave.channelinput) field(std::uint64_t(v));
  field(std::uint64_t(wave.triggerenable));
  field(std::uint64_t(wave.triggerinput));
  for (auto v : wave.channelbwlimit) field(std::uint64_t(v));
  for (auto v : wave.channelmath) field(std::uint64_t(v));
  for (float v : wave.channelscaling) field(double(v));
  field(std::uint64_t(wave.sequencenumber));
  field(std::uint64_t(wave.segmentnumber));
  field(std::uint64_t(wave.blocknumber));
  field(wave.totalsamples);
  field(std::uint64_t(wave.datatransfermode));
  field(std::uint64_t(wave.blockmarker));
  field(std::uint64_t(wave.flags));
  field(std::uint64_t(wave.sampleFormat));
  if (format == 0) {
    field(std::uint64_t(wave.wave16.size()));
    for (std::int16_t sample : wave.wave16) fieldSigned(sample);
  } else if (format == 1) {
    // Stays set until startFolder() clears it, so later 16-bit waves in the same folder do not
    // undo it.
    scopeWide_i = true;
    field(std::uint64_t(wave.wave32.size()));
    for (std::int32_t sample : wave.wave32) fieldSigned(sample);
  } else {
    // No samples for these formats; the line ends with the separator after
    // the sample format.
    line_i += separator_i;
    VQLOG(error) << "Unknown scope sample format in CSVFile.";
  }
  endLine();
}

void CSVFile::writeData(const vqPwaWave& wave, bool) {
  incrementStreamOnLimit();
  if (rowCount_i == 0 && headerFlag_i) {
    // These names describe the first line of each wave. The four bin lines that follow have a
    // layout of their own: chunk, timestamp, number of bins, name, then one value per bin.
    header({"chunk", "timestamp", "samplecount", "frequency", "harmonic", "inputselect", "oscselect", "mode", "type",
            "overflow", "commensurable"});
    endLine();
  }
  write(wave);
}

void CSVFile::write(const vqPwaWave& wave) {
  beginLine();
  field(chunkCount_i);
  field(wave.timestamp);
  field(wave.samplecount);
  field(wave.frequency);
  field(std::uint64_t(wave.harmonic));
  field(std::uint64_t(wave.inputselect));
  field(std::uint64_t(wave.oscselect));
  field(std::uint64_t(wave.mode));
  field(std::uint64_t(wave.type));
  field(std::uint64_t(wave.overflow));
  field(std::uint64_t(wave.commensurable));
  endLine();
  // Turns the bins sideways: each call writes one quantity of all bins as a line. A wave thus
  // takes five rows, also without bins, when the four lines end after their name.
  const auto binLine = [&](const char* name, auto value) {
    beginLine();
    field(chunkCount_i);
    field(wave.timestamp);
    field(std::uint64_t(wave.bins.size()));
    fieldText(name);
    for (const vqPwaSample& bin : wave.bins) value(bin);
    endLine();
  };
  binLine("binphase", [&](const vqPwaSample& bin) { field(bin.binphase); });
  binLine("x", [&](const vqPwaSample& bin) { field(bin.x); });
  binLine("y", [&](const vqPwaSample& bin) { field(bin.y); });
  binLine("countbin", [&](const vqPwaSample& bin) { field(std::uint64_t(bin.countbin)); });
}

}  // namespace norvex
