/*
 * Turns the driver's ioctl requests into functions that open, reset and close a stream and start
 * and query DMA transfers on it. A pcie_transfer_control carries the state: it gets its
 * descriptors once, each start fills them anew, and the status query reads back what the driver
 * reports. Failures of the ioctl calls are printed to stderr, and functions with a result return
 * -1 for them without throwing.
 */
#include "pcie_wrapper.hpp"

#include <cstdio>
#include <new>

namespace norvex {
namespace {

void report(const char* text) { std::fprintf(stderr, "%s\n", text); }

// Also makes a second pcie_free_transfers harmless, since the first one leaves a null pointer and
// a count of 0.
bool validControl(const pcie_transfer_control* control) {
  return control != nullptr && control->count != 0 && control->transfers != nullptr;
}

}  // namespace

int pcie_open_stream(PCIeDriverApi& driver, const char* path) {
  const int fd = driver.open(path);
  if (fd < 0) {
    std::fprintf(stderr, "Error: pcie_wrapper: Failed to open device %s\n", path);
    return -1;
  }
  // A stream left open by a previous user may still hold transfers.
  driver.ioctl(fd, pcie::CLOSE_STREAM, nullptr);
  if (driver.ioctl(fd, pcie::OPEN_STREAM, nullptr) != 0) {
    report("Error: pcie_wrapper: Failed to issue OPEN_STREAM ioctl");
    // The caller gets only -1 and has no descriptor to release, so it must be closed here.
    driver.close(fd);
    return -1;
  }
  return fd;
}

void pcie_close_stream(PCIeDriverApi& driver, int fd) {
  if (fd < 0) return;
  if (driver.ioctl(fd, pcie::CLOSE_STREAM, nullptr) != 0)
    report("Error: pcie_wrapper: Failed to issue CLOSE_STREAM ioctl");
  // Runs even if CLOSE_STREAM failed, so the descriptor does not leak.
  driver.close(fd);
}

// Closing the stream is what drops its transfers; reopening makes the same descriptor usable
// again. On failure the descriptor stays open and still belongs to the caller. A negative one
// counts as success, as there is nothing to cancel.
int pcie_reset_stream(PCIeDriverApi& driver, int fd) {
  if (fd < 0) return 0;
  if (driver.ioctl(fd, pcie::CLOSE_STREAM, nullptr) != 0) {
    report("Error: pcie_wrapper: Failed to issue CLOSE_STREAM ioctl");
    return -1;
  }
  if (driver.ioctl(fd, pcie::OPEN_STREAM, nullptr) != 0) {
    report("Error: pcie_wrapper: Failed to issue OPEN_STREAM ioctl");
    return -1;
  }
  return 0;
}

int pcie_alloc_transfers(pcie_transfer_control* control, std::uint32_t count) {
  if (count == 0) {
    report("Error: pcie_wrapper: Must allocate at least one DMA transfer");
    return -1;
  }
  // The parentheses zero the descriptors, and nothrow turns a lack of memory into a null pointer
  // that can be reported as -1. The control structure is written only after success.
  auto* transfers = new (std::nothrow) pcie_transfer[count]();
  if (transfers == nullptr) {
    report("Error: pcie_wrapper: Failed to allocate DMA transfer");
    return -1;
  }
  control->count = count;
  control->transfers = transfers;
  return 0;
}

void pcie_free_transfers(pcie_transfer_control* control) {
  if (!validControl(control)) return;
  delete[] control->transfers;
  control->transfers = nullptr;
  control->count = 0;
}

int pcie_start_write(PCIeDriverApi& driver, int fd, void* buffer, std::size_t size, pcie_transfer_control* control) {
  return pcie_start_transfer(driver, pcie::WRITE_TRANSFER, fd, buffer, size, control);
}

int pcie_start_read(PCIeDriverApi& driver, int fd, void* buffer, std::size_t size, pcie_transfer_control* control) {
  return pcie_start_transfer(driver, pcie::READ_TRANSFER, fd, buffer, size, control);
}

int pcie_start_transfer(PCIeDriverApi& driver, unsigned long request, int fd, void* buffer, std::size_t size,
                        pcie_transfer_control* control) {
  if (fd < 0) {
    report("Error: pcie_wrapper: Invalid file descriptor");
    return -1;
  }
  if (!validControl(control)) {
    report("Error: pcie_wrapper: pcie_wrapper: Invalid DMA transfer control structure");
    return -1;
  }
  // Every descriptor gets an equal part of the buffer. With 4096 bytes and 4 descriptors the share
  // is 1024, at offsets 0, 1024, 2048 and 3072; with a single descriptor it is the whole size.
  const std::size_t share = size / control->count;
  auto* base = static_cast<std::uint8_t*>(buffer);
  for (std::uint32_t i = 0; i < control->count; ++i) {
    pcie_transfer& transfer = control->transfers[i];
    transfer.size = share;
    transfer.buffer = reinterpret_cast<std::uintptr_t>(base + std::size_t(i) * share);
    transfer.reserved = 0;
    transfer.wait = 1;
    transfer.status = 0;
    // Only the final descriptor is marked, so the driver can tell where the chain ends.
    transfer.last = (i + 1 == control->count) ? 1 : 0;
  }
  if (driver.ioctl(fd, request, control) != 0) {
    report("Error: pcie_wrapper: pcie_wrapper: Failed to issue ioctl()");
    return -1;
  }
  return 0;
}

int pcie_transfer_status(PCIeDriverApi& driver, int fd, pcie_transfer_control* control, bool wait, bool* done) {
  const std::uint32_t count = control != nullptr && control->transfers != nullptr ? control->count : 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // A poll clears the old status first, so that a complete value from before is not taken for
    // the answer to this query.
    if (!wait) control->transfers[i].status = 0;
    control->transfers[i].wait = wait ? 1 : 0;
  }
  if (driver.ioctl(fd, pcie::TRANSFER_STATUS, control) != 0) {
    report("Error: pcie_wrapper: pcie_wrapper: Failed to issue ioctl()");
    return -1;
  }
  // After a blocking query, done means only that the call returned successfully. The caller has to
  // look at the status of the descriptors itself.
  if (wait) {
    *done = true;
    return 0;
  }
  // A poll reports done only when no descriptor is still incomplete; one unfinished part is enough
  // for false.
  bool complete = true;
  for (std::uint32_t i = 0; i < count; ++i)
    complete = complete && control->transfers[i].status == pcie::kTransferComplete;
  *done = complete;
  return 0;
}

}  // namespace norvex
