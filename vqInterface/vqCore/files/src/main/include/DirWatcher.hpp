#pragma once
// Watches one folder and calls back when files in it are created, deleted,
// modified, closed after writing or moved away, so that lists of saved files
// can be refreshed. The callback runs on the watcher's own thread, at most
// once per batch of events read; whatever it touches it must guard itself.

#include "VQBase.hpp"

#include <functional>
#include <string>

namespace norvex {

namespace exception {
class ExceptionCarrier;
}

class DirWatcher : public VQBase {
public:
  using Callback = std::function<void(const std::string& path)>;

  // The folder is created (when missing) and watched once the thread runs;
  // nothing happening before that is seen.
  DirWatcher(const std::string& path, exception::ExceptionCarrier& carrier, const Callback& callback);
  ~DirWatcher() override;

  void pre() override;
  void run() override;
};

}  // namespace norvex
