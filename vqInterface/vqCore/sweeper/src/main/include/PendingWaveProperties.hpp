#pragma once
// Display properties of result signals (a history entry's name, colour,
// shown or not) that a client set while the module thread was inside a
// step. A step waits for data up to the poll time-out; the client, often a
// page's poll, must not wait with it, so its properties queue here and the
// thread applies them at its next step.

#include "DAQSamples.hpp"

#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

#include <string>
#include <utility>
#include <vector>

namespace norvex {
namespace impl {

class PendingWaveProperties {
public:
  using List = std::vector<std::pair<std::string, std::vector<vqWaveProperty>>>;

  void add(const std::string& path, const std::vector<vqWaveProperty>& properties) {
    boost::lock_guard<boost::mutex> lock(mutex_i);
    list_i.emplace_back(path, properties);
  }
  // What is queued, emptying the queue: the module thread's next step.
  List take() {
    List taken;
    boost::lock_guard<boost::mutex> lock(mutex_i);
    taken.swap(list_i);
    return taken;
  }
  // What is queued, left queued: a reader's copy shows it too.
  List copy() const {
    boost::lock_guard<boost::mutex> lock(mutex_i);
    return list_i;
  }

private:
  mutable boost::mutex mutex_i;
  List list_i;  // under mutex_i
};

}  // namespace impl
}  // namespace norvex
