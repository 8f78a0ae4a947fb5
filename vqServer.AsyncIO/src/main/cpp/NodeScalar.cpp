// The scalar and text node kinds.
#include "NodeImpl.hpp"

namespace norvex {

template class Node<doubleDeviceAll>;
template class Node<uint32DeviceAll>;
template class Node<int32DeviceAll>;
template class Node<StringDeviceAll>;

}  // namespace norvex
