/*
 * Counts the bytes that clients hold against one bound for all and one for each client, under one
 * mutex; what take() grants, give_back() returns.
 */
#include "body_budget.hpp"

#include <algorithm>

namespace http {
namespace server {

bool body_budget::take(const std::string& client, std::uint64_t bytes) {
  const std::lock_guard<std::mutex> lock(mutex_i);
  std::uint64_t& of_client = clients_i[client];
  // Compared by subtraction, since a sum could overflow: with 90 of 100 held, 11 more are refused.
  // A refused newcomer's zero entry goes again.
  if (bytes > all_i - held_i || bytes > per_client_i - of_client) {
    if (of_client == 0) clients_i.erase(client);
    return false;
  }
  held_i += bytes;
  of_client += bytes;
  return true;
}

void body_budget::give_back(const std::string& client, std::uint64_t bytes) {
  const std::lock_guard<std::mutex> lock(mutex_i);
  const auto found = clients_i.find(client);
  if (found == clients_i.end()) return;
  found->second -= std::min(found->second, bytes);
  held_i -= std::min(held_i, bytes);
  if (found->second == 0) clients_i.erase(found);
}

std::uint64_t body_budget::held() const {
  const std::lock_guard<std::mutex> lock(mutex_i);
  return held_i;
}

}  // namespace server
}  // namespace http
