// The production side of the driver seam: every call goes to the system.

#include "PCIeDriverApi.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace norvex {
namespace {

class PCIeDriverSystem final : public PCIeDriverApi {
public:
  int open(const std::string& path) override { return ::open(path.c_str(), O_RDWR | O_CLOEXEC); }
  void close(int fd) override { ::close(fd); }
  int ioctl(int fd, unsigned long request, void* argument) override { return ::ioctl(fd, request, argument); }
  bool isCharacterDevice(const std::string& path) override {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
  }
};

}  // namespace

std::shared_ptr<PCIeDriverApi> systemPCIeDriver() {
  static const std::shared_ptr<PCIeDriverApi> api = std::make_shared<PCIeDriverSystem>();
  return api;
}

}  // namespace norvex
