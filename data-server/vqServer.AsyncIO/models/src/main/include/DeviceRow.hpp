#pragma once
// One row of a device model's node tree: full path, device address, node
// kind and flags. A model walks its row table once per map it fills, so the
// path-to-address map and the address-to-node map come from the same rows
// and cannot disagree.

#include "DeviceBase.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace norvex {

class NodeBase;

namespace detail {

// The data type T of the row's Node<T>.
enum NodeKind_enum : std::uint8_t {
  KIND_UINT32,
  KIND_INT32,
  KIND_UINT64,
  KIND_FLOAT,
  KIND_DOUBLE,
  KIND_STRING,
  KIND_FREQ,
  KIND_DEMOD,
  KIND_SINGLE_DEMOD,
  KIND_STREAM_PID,
  KIND_STREAM_PID_VALUE,
  KIND_STREAM_PID_ERROR,
  KIND_STREAM_PID_SHIFT,
  KIND_DIO,
  KIND_AUXIN,
  KIND_AU,
  KIND_BOXCAR,
  KIND_PWA,
  KIND_SCOPE,
  KIND_BOARD_VERSION,
  KIND_PRESET_LABEL,
  KIND_FWLOG,
  KIND_MAC,
  KIND_IP4,
  KIND_SCALING_DEMOD,
  KIND_SCALING_BOXCAR,
  KIND_SCALING_PID,
  KIND_SCALING_AUXIN,
};

// The name of the kind's data type, e.g. "floatDeviceAll".
const char* kindName(NodeKind_enum kind);

// Where a server-side row takes its first value from; every other row starts
// with its data type's default.
enum InitialValue_enum : std::uint8_t {
  INITIAL_DEFAULT,
  INITIAL_CLOCKBASE,
  INITIAL_SERIAL,
  INITIAL_DEVICE_TYPE,
  INITIAL_BITSTREAM_REVISION,
  INITIAL_FIRMWARE_REVISION,
  INITIAL_OWNER,
  INITIAL_ACTIVE_INTERFACE,
};

struct DeviceRow {
  std::string path;  // device prefix included
  std::uint32_t address = 0;
  NodeKind_enum kind = KIND_UINT32;
  std::uint32_t flags = 0;
  InitialValue_enum initial = INITIAL_DEFAULT;
};

// Rows are handed over, so that a sink can keep the path without a copy.
using RowSink = std::function<void(DeviceRow)>;

// The node of a row, numbered listOrder in the listing, with its first value
// taken from the model where the row names one.
std::shared_ptr<NodeBase> makeRowNode(DeviceRow row, std::uint32_t listOrder, const DeviceBase& model);

// Sinks that fill the two maps: the path map replaces an entry of the same
// path, the node map an entry of the same address; nodes are numbered from 1
// in walk order.
RowSink pathMapSink(DeviceBase::PathMap& paths);
RowSink nodeMapSink(DeviceBase::NodeMap& nodes, const DeviceBase& model);

// "USB", "1GbE", "10GbE", "PCIe" by the low 16 bits of an interface type;
// the empty text for any other value.
std::string interfaceName(std::uint32_t interfaceType);

}  // namespace detail
}  // namespace norvex
