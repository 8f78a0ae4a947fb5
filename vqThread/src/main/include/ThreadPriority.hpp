#pragma once
// The scheduling of a thread that belongs to no thread object: a host
// program's own calling thread (the MATLAB extension's). Thread objects set
// theirs in pre, through VQBaseImpl::setPriority.

#include "VQBaseImpl.hpp"

namespace norvex {

using ThreadPriority = impl::VQBaseImpl::VQPriority;

// Throws VQException when the operating system refuses the change.
inline void setPriorityOfCurrentThread(ThreadPriority priority) {
  impl::VQBaseImpl::setPriorityOfCurrentThread(priority);
}

}  // namespace norvex
