#include "VQBase.hpp"

#include "VQLogger.hpp"

#include <cassert>
#include <utility>

namespace norvex {

VQBase::VQBase(std::shared_ptr<impl::VQBaseImpl> impl) : impl_i(std::move(impl)) {
  assert(impl_i && "A thread facade needs an implementation.");
  impl_i->enableThread(impl_i);
}

VQBase::~VQBase() {
  // Held by nobody but us and its running loop, the implementation would be
  // destroyed on its own worker once we are gone: after our owner's objects it
  // refers to and, at exit, after the process's statics. Its loop stops as it
  // would have on its own, and the implementation goes here.
  if (impl_i.use_count() > 2) return;
  try {
    impl_i->endLoop();
  } catch (...) {
    VQLOG(error) << "Severe error: the loop of " << impl_i->getName() << " could not be ended.";
  }
}

void VQBase::start() { impl_i->start(); }
void VQBase::stop() { impl_i->stop(); }
bool VQBase::illegal() const { return impl_i->illegal(); }
bool VQBase::stopped() { return impl_i->stopped(); }
void VQBase::logChildren(std::ostream& os) { impl_i->logChildren(os); }
bool VQBase::loopRunning() { return impl_i->loopRunning(); }
void VQBase::post() { impl_i->post(); }
std::string VQBase::getName() const { return impl_i->getName(); }
void VQBase::enableThreadRunStats(bool flag) { impl_i->enableThreadRunStats(flag); }

}  // namespace norvex
