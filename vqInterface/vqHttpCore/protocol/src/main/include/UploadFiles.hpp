#pragma once
// The files an upload passes through on its way from the socket to where it
// belongs: a folder only this user can enter, with a name nobody can
// predict, that goes with everything in it when its holder ends; and new
// files, written a piece at a time, that are never opened through a link.
// An upload of any size thus costs the server a buffer, not its size.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace norvex {

// One uploaded file as the web server stored it: `size` bytes in the file at
// `path`, which the server removes once the session's upload call returns.
struct UploadedFile {
  std::string path;
  std::uint64_t size = 0;
};

// Below TMPDIR (or /tmp), "<prefix>XXXXXX".
class PrivateFolder {
public:
  explicit PrivateFolder(const std::string& prefix = "vqWebServer-upload-");
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  bool made() const { return !path_i.empty(); }
  // The errno of the failed mkdtemp.
  int error() const { return error_i; }
  std::string file(const std::string& name) const { return path_i + "/" + name; }

private:
  std::string path_i;
  int error_i = 0;
};

// A file that did not exist before, open for writing.
class NewFile {
public:
  NewFile(const std::string& path, mode_t mode);
  // Closes the file; one that failed, or was never closed, is removed.
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // 0, or the error number of the first failure.
  int error() const { return error_i; }
  std::uint64_t written() const { return written_i; }
  // Appends all bytes; false (and error() set) when they could not be.
  bool write(const void* bytes, std::size_t size);
  // Ends the writing and keeps the file; 0 or the error number.
  int close();

private:
  std::string path_i;
  int fd_i = -1;
  int error_i = 0;
  std::uint64_t written_i = 0;
  bool made_i = false;
  bool kept_i = false;
};

// The whole file in one go; 0 or the error number, nothing left behind on
// failure.
int writeNewFile(const std::string& path, const void* bytes, std::size_t size, mode_t mode);
// `from` copied a block at a time into the new file `to`; likewise.
int copyToNewFile(const std::string& from, const std::string& to, mode_t mode);

}  // namespace norvex
