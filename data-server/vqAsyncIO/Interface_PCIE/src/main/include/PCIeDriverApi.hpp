#pragma once
// The calls the PCIe layer makes into the kernel driver, behind one
// interface. Production code uses systemPCIeDriver(), which opens the
// driver's character devices and issues ioctl requests on them; tests hand a
// simulated driver that plays a device on the other side of the DMA
// transfers. Every object of the PCIe layer keeps the driver it was built
// with, so one process can use both at once.
//
// The request codes and the transfer descriptor below are the driver's
// binary interface: their values and layout must not change.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace norvex {

namespace pcie {
// Linux ioctl request codes, each with a 4-byte size field.
constexpr unsigned long OPEN_STREAM = 0x80046304UL;
constexpr unsigned long CLOSE_STREAM = 0x80046305UL;
constexpr unsigned long WRITE_TRANSFER = 0x40046301UL;
constexpr unsigned long READ_TRANSFER = 0x80046302UL;
constexpr unsigned long TRANSFER_STATUS = 0x80046303UL;

// Driver device nodes.
constexpr const char* kControlNode = "/dev/vqRwn.0.Ctrl";
constexpr const char* kGlobalNode = "/dev/vqRwn.Global";
// Formatted with the stream number.
constexpr const char* kStreamNodePattern = "/dev/vqRwn.0.Stream%d";

// Value of a descriptor's status once the driver completed its transfer.
constexpr std::uint32_t kTransferComplete = 2;
}  // namespace pcie

// One DMA transfer as the driver sees it.
struct pcie_transfer {
  std::uint64_t size;      // host: bytes to move; driver: bytes moved
  std::uint64_t buffer;    // user-space address of the data
  std::uint32_t reserved;  // 0
  std::uint32_t wait;      // 1 = block in a status request until complete
  std::uint32_t status;    // driver: pcie::kTransferComplete when done
  std::uint32_t last;      // 1 on the last descriptor of a control structure
};

// A set of descriptors handed to one request by address.
struct pcie_transfer_control {
  std::uint32_t count;
  std::uint32_t padding;
  pcie_transfer* transfers;
};

static_assert(sizeof(pcie_transfer) == 32, "driver descriptor layout");
static_assert(offsetof(pcie_transfer, buffer) == 8 && offsetof(pcie_transfer, reserved) == 16 &&
                  offsetof(pcie_transfer, wait) == 20 && offsetof(pcie_transfer, status) == 24 &&
                  offsetof(pcie_transfer, last) == 28,
              "driver descriptor layout");
static_assert(sizeof(pcie_transfer_control) == 16 && offsetof(pcie_transfer_control, transfers) == 8,
              "driver control structure layout");

class PCIeDriverApi {
public:
  virtual ~PCIeDriverApi() = default;

  // Opens a device node read-write: a descriptor, or -1.
  virtual int open(const std::string& path) = 0;
  virtual void close(int fd) = 0;
  // Issues a request with a pointer argument (0 for the stream requests):
  // 0 on success, anything else is a failure.
  virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
  // The node exists and is a character device.
  virtual bool isCharacterDevice(const std::string& path) = 0;
};

// The kernel driver of this machine.
std::shared_ptr<PCIeDriverApi> systemPCIeDriver();

}  // namespace norvex
