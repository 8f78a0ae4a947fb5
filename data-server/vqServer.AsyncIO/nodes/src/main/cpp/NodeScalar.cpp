// The scalar and text nodes.
#include "NodeImpl.hpp"

namespace norvex {

template <>
std::size_t Node<StringDeviceAll>::append(const Seq_t& record, GlobalState&, TimeStampGatingState&) {
  return record.length_i;
}

template class Node<doubleDeviceAll>;
template class Node<floatDeviceAll>;
template class Node<int32DeviceAll>;
template class Node<uint32DeviceAll>;
template class Node<uint64DeviceAll>;
template class Node<StringDeviceAll>;

}  // namespace norvex
