#pragma once
// Plain functions over the driver's ioctl interface: open and close a DMA
// stream, queue write and read transfers, ask for their completion. Results
// are 0 (or a descriptor) on success and -1 on failure, with a message on the
// standard error stream; nothing here throws. The object layer above turns
// failures into exceptions.
//
// A control structure describes at most one queued transfer at a time; the
// caller queues the next one only after the previous one was found complete.

#include "PCIeDriverApi.hpp"

#include <cstddef>
#include <cstdint>

namespace norvex {

// Opens `path`, drops whatever the stream still had queued, and readies it.
int pcie_open_stream(PCIeDriverApi& driver, const char* path);
// Nothing for a negative descriptor; the descriptor is closed in any case.
void pcie_close_stream(PCIeDriverApi& driver, int fd);
// Cancels everything queued on an open stream.
int pcie_reset_stream(PCIeDriverApi& driver, int fd);

// `count` zeroed descriptors into `control`; unchanged on failure.
int pcie_alloc_transfers(pcie_transfer_control* control, std::uint32_t count);
// A freed structure has count 0 and is refused by the transfer functions.
void pcie_free_transfers(pcie_transfer_control* control);

int pcie_start_write(PCIeDriverApi& driver, int fd, void* buffer, std::size_t size, pcie_transfer_control* control);
int pcie_start_read(PCIeDriverApi& driver, int fd, void* buffer, std::size_t size, pcie_transfer_control* control);
// Spreads `size` over the structure's descriptors (a remainder of the
// division is not transferred) and issues `request`.
int pcie_start_transfer(PCIeDriverApi& driver, unsigned long request, int fd, void* buffer, std::size_t size,
                        pcie_transfer_control* control);
// With `wait` blocks until the queued transfers completed; without, reports
// in `done` whether every descriptor completed.
int pcie_transfer_status(PCIeDriverApi& driver, int fd, pcie_transfer_control* control, bool wait, bool* done);

}  // namespace norvex
