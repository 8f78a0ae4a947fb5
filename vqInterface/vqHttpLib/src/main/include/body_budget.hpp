#pragma once
// The bytes the connections may hold for request bodies on their way, in
// all and of each client: in memory, and in the files uploads go to.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace http {
namespace server {

// Bytes held for request bodies, in all and of each client. Shared by the
// connections, which give their bytes back when they end, on any thread.
class body_budget {
public:
  body_budget(std::uint64_t all, std::uint64_t per_client) : all_i(all), per_client_i(per_client) {}
  // False (and nothing taken) when `bytes` more would pass a bound.
  bool take(const std::string& client, std::uint64_t bytes);
  void give_back(const std::string& client, std::uint64_t bytes);
  std::uint64_t held() const;

private:
  std::uint64_t all_i;
  std::uint64_t per_client_i;
  std::uint64_t held_i = 0;
  std::map<std::string, std::uint64_t> clients_i;
  mutable std::mutex mutex_i;
};

}  // namespace server
}  // namespace http
