#pragma once
// The public face of a thread object. Owners hold it by shared_ptr and pass it
// around; every member forwards to the implementation. A running loop that
// finds itself the last holder of its implementation stops on its own; the
// last facade, destroyed, stops it and waits for it, so that the
// implementation goes on the owner's thread, never after it on the worker's.

#include "VQBaseImpl.hpp"

#include <iosfwd>
#include <memory>
#include <string>

namespace norvex {

class VQBase {
public:
  using VQPriority = impl::VQBaseImpl::VQPriority;

  // Creates the implementation's worker object; no thread is started.
  explicit VQBase(std::shared_ptr<impl::VQBaseImpl> impl);
  virtual ~VQBase();
  VQBase(const VQBase&) = delete;
  VQBase& operator=(const VQBase&) = delete;

  virtual void start();
  virtual void stop();
  virtual bool illegal() const;
  // A concrete facade forwards these to its implementation.
  virtual void pre() = 0;
  virtual void run() = 0;
  virtual bool stopped();
  virtual void logChildren(std::ostream& os);

  bool loopRunning();
  void post();
  std::string getName() const;
  void enableThreadRunStats(bool flag);

protected:
  const std::shared_ptr<impl::VQBaseImpl>& impl() const noexcept { return impl_i; }

private:
  std::shared_ptr<impl::VQBaseImpl> impl_i;
};

}  // namespace norvex
