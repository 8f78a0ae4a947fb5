/*
 * Keeps weak references to callbacks and, when data has arrived, calls those still alive in the
 * order they were added, so whoever adds a listener must hold on to it.
 */
#include "DataArrivals.hpp"

#include "LogText.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <exception>

namespace norvex {

void DataArrivals::add(const std::shared_ptr<Listener>& listener) { listeners_i.push_back(listener); }

void DataArrivals::dataArrived() {
  listeners_i.erase(std::remove_if(listeners_i.begin(), listeners_i.end(),
                                   [](const std::weak_ptr<Listener>& listener) { return listener.expired(); }),
                    listeners_i.end());
  // A listener may add another: the walk covers the ones there at its start.
  const std::vector<std::weak_ptr<Listener>> listeners = listeners_i;
  for (const auto& entry : listeners) {
    // The lock keeps the listener alive during its call. One released by an earlier listener of
    // this walk is skipped.
    const std::shared_ptr<Listener> listener = entry.lock();
    if (!listener || !*listener) continue;
    // A failing listener must not keep the ones after it from being called.
    try {
      (*listener)();
    } catch (const std::exception& e) {
      VQLOG(warning) << "Taking up arrived data failed: " << escapeForLog(e.what());
    }
  }
}

}  // namespace norvex
