#pragma once
// The page objects that take up streamed data as soon as the session thread
// has read it into the polled tree, instead of at the browser's next poll: a
// scope wave starts its shot's processing there, so that the shot is ready
// to be drawn when that poll comes. Called on the session thread under the
// session mutex, as everything else of the page.

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace norvex {

class DataArrivals {
public:
  using Listener = std::function<void()>;

  // Held weakly: a listener goes with the object that owns it.
  void add(const std::shared_ptr<Listener>& listener);
  // Calls each live listener once, in the order added, and forgets the
  // gone ones. A listener that fails is logged; the others still hear, and
  // the session goes on (the browser's next poll reads the data again).
  void dataArrived();
  std::size_t size() const { return listeners_i.size(); }

private:
  std::vector<std::weak_ptr<Listener>> listeners_i;
};

}  // namespace norvex
