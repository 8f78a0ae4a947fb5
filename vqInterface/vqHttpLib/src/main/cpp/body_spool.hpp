#pragma once
// The file a streamed request body (an upload) goes to as it comes, never
// into memory: in a private folder of its own, so that nobody else can read
// or replace the file while it fills. Removed with the spool.

#include "UploadFiles.hpp"

#include <boost/logic/tribool.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace http {
namespace server {

class body_spool {
public:
  body_spool();
  body_spool(const body_spool&) = delete;
  body_spool& operator=(const body_spool&) = delete;

  // The next bytes of a body of `length` bytes: indeterminate while more
  // are to come, true once all are stored (`stored` then names the file),
  // false when they cannot be stored.
  boost::tribool write(const char* begin, const char* end, std::uint64_t length, norvex::UploadedFile& stored);
  // The body could not be stored: a fault of the server, not of the request.
  bool failed() const { return failed_i; }

private:
  norvex::PrivateFolder folder_i{"vqWebServer-body-"};
  std::unique_ptr<norvex::NewFile> file_i;
  std::string path_i;
  bool failed_i = false;
};

}  // namespace server
}  // namespace http
