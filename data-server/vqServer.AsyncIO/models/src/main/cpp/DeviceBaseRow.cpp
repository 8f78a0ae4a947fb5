// Building nodes from the model's rows: the one place where a row's kind
// becomes a node type, so that both maps of a tree (paths to addresses and
// addresses to nodes) come from the same table.

#include "DeviceRow.hpp"

#include "DeviceID.hpp"
#include "Node.hpp"
#include "VQException.hpp"

#include <string>

namespace norvex {
namespace detail {

namespace {

template <class T>
std::shared_ptr<NodeBase> makeNode(DeviceRow& row, std::uint32_t listOrder) {
  return std::make_shared<Node<T>>(std::move(row.path), listOrder, row.flags);
}

template <class T, class Value>
std::shared_ptr<NodeBase> makeNode(DeviceRow& row, std::uint32_t listOrder, Value value) {
  return std::make_shared<Node<T>>(std::move(row.path), listOrder, T(0, std::move(value)), row.flags);
}

// Values the server knows before the device says anything (its serial,
// its owner, the interface in use) start in the node, so that a get answers
// them at once.
std::shared_ptr<NodeBase> makeTextNode(DeviceRow& row, std::uint32_t listOrder, const DeviceBase& model) {
  switch (row.initial) {
    case INITIAL_SERIAL: return makeNode<StringDeviceAll>(row, listOrder, std::to_string(model.serial_i));
    case INITIAL_DEVICE_TYPE: return makeNode<StringDeviceAll>(row, listOrder, model.deviceType_i);
    case INITIAL_OWNER: return makeNode<StringDeviceAll>(row, listOrder, model.deviceId()->getDeviceInfo().host);
    case INITIAL_ACTIVE_INTERFACE:
      return makeNode<StringDeviceAll>(row, listOrder, interfaceName(model.deviceId()->getInterfaceType()));
    default: return makeNode<StringDeviceAll>(row, listOrder);
  }
}

std::shared_ptr<NodeBase> makeUint32Node(DeviceRow& row, std::uint32_t listOrder, const DeviceBase& model) {
  switch (row.initial) {
    case INITIAL_BITSTREAM_REVISION: return makeNode<uint32DeviceAll>(row, listOrder, model.bitstreamRevision());
    case INITIAL_FIRMWARE_REVISION: return makeNode<uint32DeviceAll>(row, listOrder, model.firmwareRevision());
    default: return makeNode<uint32DeviceAll>(row, listOrder);
  }
}

std::shared_ptr<NodeBase> makeDoubleNode(DeviceRow& row, std::uint32_t listOrder, const DeviceBase& model) {
  if (row.initial == INITIAL_CLOCKBASE) {
    return makeNode<doubleDeviceAll>(row, listOrder, model.getClockBase());
  }
  return makeNode<doubleDeviceAll>(row, listOrder);
}

}  // namespace

const char* kindName(NodeKind_enum kind) {
  switch (kind) {
    case KIND_UINT32: return "uint32DeviceAll";
    case KIND_INT32: return "int32DeviceAll";
    case KIND_UINT64: return "uint64DeviceAll";
    case KIND_FLOAT: return "floatDeviceAll";
    case KIND_DOUBLE: return "doubleDeviceAll";
    case KIND_STRING: return "StringDeviceAll";
    case KIND_FREQ: return "FreqNodeDeviceQMB";
    case KIND_DEMOD: return "DemodNodeDeviceQMB";
    case KIND_SINGLE_DEMOD: return "SingleDemodDeviceQMB";
    case KIND_STREAM_PID: return "StreamPIDDeviceQMB";
    case KIND_STREAM_PID_VALUE: return "StreamPIDValueDeviceQMB";
    case KIND_STREAM_PID_ERROR: return "StreamPIDErrorDeviceQMB";
    case KIND_STREAM_PID_SHIFT: return "StreamPIDShiftDeviceQMB";
    case KIND_DIO: return "DioNodeDeviceQMB";
    case KIND_AUXIN: return "AuxInNodeDeviceQMB";
    case KIND_AU: return "AuDeviceQMB";
    case KIND_BOXCAR: return "BoxcarDeviceQMB";
    case KIND_PWA: return "PwaDeviceQMB";
    case KIND_SCOPE: return "ScopeDeviceAll";
    case KIND_BOARD_VERSION: return "BoardVersionDeviceAll";
    case KIND_PRESET_LABEL: return "PresetLabelDeviceAll";
    case KIND_FWLOG: return "FwLogDeviceQMB";
    case KIND_MAC: return "MacDeviceAll";
    case KIND_IP4: return "Ip4DeviceAll";
    case KIND_SCALING_DEMOD: return "scalingDemodDeviceQMB";
    case KIND_SCALING_BOXCAR: return "scalingBoxcarDeviceQMB";
    case KIND_SCALING_PID: return "scalingPIDDeviceQMB";
    case KIND_SCALING_AUXIN: return "scalingAuxInDeviceQMB";
  }
  return "unknown";
}

std::shared_ptr<NodeBase> makeRowNode(DeviceRow row, std::uint32_t listOrder, const DeviceBase& model) {
  switch (row.kind) {
    case KIND_UINT32: return makeUint32Node(row, listOrder, model);
    case KIND_INT32: return makeNode<int32DeviceAll>(row, listOrder);
    case KIND_DOUBLE: return makeDoubleNode(row, listOrder, model);
    case KIND_UINT64: return makeNode<uint64DeviceAll>(row, listOrder);
    case KIND_FLOAT: return makeNode<floatDeviceAll>(row, listOrder);
    case KIND_STRING: return makeTextNode(row, listOrder, model);
    case KIND_FREQ: return makeNode<FreqNodeDeviceQMB>(row, listOrder);
    case KIND_DEMOD: return makeNode<DemodNodeDeviceQMB>(row, listOrder);
    case KIND_SINGLE_DEMOD: return makeNode<SingleDemodDeviceQMB>(row, listOrder);
    case KIND_STREAM_PID: return makeNode<StreamPIDDeviceQMB>(row, listOrder);
    case KIND_STREAM_PID_VALUE: return makeNode<StreamPIDValueDeviceQMB>(row, listOrder);
    case KIND_STREAM_PID_ERROR: return makeNode<StreamPIDErrorDeviceQMB>(row, listOrder);
    case KIND_STREAM_PID_SHIFT: return makeNode<StreamPIDShiftDeviceQMB>(row, listOrder);
    case KIND_DIO: return makeNode<DioNodeDeviceQMB>(row, listOrder);
    case KIND_AUXIN: return makeNode<AuxInNodeDeviceQMB>(row, listOrder);
    case KIND_AU: return makeNode<AuDeviceQMB>(row, listOrder);
    case KIND_BOXCAR: return makeNode<BoxcarDeviceQMB>(row, listOrder);
    case KIND_PWA: return makeNode<PwaDeviceQMB>(row, listOrder);
    case KIND_SCOPE: return makeNode<ScopeDeviceAll>(row, listOrder);
    case KIND_BOARD_VERSION: return makeNode<BoardVersionDeviceAll>(row, listOrder);
    case KIND_PRESET_LABEL: return makeNode<PresetLabelDeviceAll>(row, listOrder);
    case KIND_FWLOG: return makeNode<FwLogDeviceQMB>(row, listOrder);
    case KIND_MAC: return makeNode<MacDeviceAll>(row, listOrder);
    case KIND_IP4: return makeNode<Ip4DeviceAll>(row, listOrder);
    case KIND_SCALING_DEMOD: return makeNode<scalingDemodDeviceQMB>(row, listOrder);
    case KIND_SCALING_BOXCAR: return makeNode<scalingBoxcarDeviceQMB>(row, listOrder);
    case KIND_SCALING_PID: return makeNode<scalingPIDDeviceQMB>(row, listOrder);
    case KIND_SCALING_AUXIN: return makeNode<scalingAuxInDeviceQMB>(row, listOrder);
  }
  VQ_THROW(VQInternalException("Unknown node kind for " + row.path + "."));
}

RowSink pathMapSink(DeviceBase::PathMap& paths) {
  return [&paths](DeviceRow row) { paths[std::move(row.path)] = row.address; };
}

RowSink nodeMapSink(DeviceBase::NodeMap& nodes, const DeviceBase& model) {
  // Rows come in the table's order, which is the order a listing shows.
  return [&nodes, &model, listOrder = std::uint32_t{0}](DeviceRow row) mutable {
    const std::uint32_t address = row.address;
    nodes[address] = makeRowNode(std::move(row), ++listOrder, model);
  };
}

std::string interfaceName(std::uint32_t interfaceType) {
  switch (interfaceType & 0xFFFFu) {
    case 1: return "USB";
    case 2: return "1GbE";
    case 4: return "10GbE";
    case 8: return "PCIe";
    default: return std::string();
  }
}

}  // namespace detail
}  // namespace norvex
