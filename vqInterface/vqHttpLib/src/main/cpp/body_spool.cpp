/*
 * Stores a request body piece by piece in a file of a private folder. The constructor opens the
 * file, and write() is called with each piece until it answers true or false.
 */
#include "body_spool.hpp"

#include "VQLogger.hpp"

#include <algorithm>
#include <cstring>

namespace http {
namespace server {

body_spool::body_spool() {
  if (!folder_i.made()) {
    VQLOG(error) << "No folder for an upload could be made: " << std::strerror(folder_i.error());
    failed_i = true;
    return;
  }
  path_i = folder_i.file("body");
  file_i = std::make_unique<norvex::NewFile>(path_i, 0600);
}

boost::tribool body_spool::write(const char* begin, const char* end, std::uint64_t length,
                                 norvex::UploadedFile& stored) {
  if (!file_i) return false;
  norvex::NewFile& file = *file_i;
  // Bytes past the body's length are left out: with 10 to come and 16 given, 10 are written.
  const std::uint64_t left = length - file.written();
  const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(left, static_cast<std::uint64_t>(end - begin)));
  if (file.write(begin, take) && file.written() < length) return boost::indeterminate;
  if (file.error() == 0 && file.close() == 0) {
    stored = {path_i, file.written()};
    return true;
  }
  VQLOG(error) << "An upload could not be stored: " << std::strerror(file.error());
  failed_i = true;
  return false;
}

}  // namespace server
}  // namespace http
