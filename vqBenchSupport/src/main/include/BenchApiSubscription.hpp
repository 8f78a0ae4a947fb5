#pragma once
// A bare C API connection to the data server on 127.0.0.1, subscribed to one
// path, with an event to poll into: the loop the client-core benchmarks set
// their figures beside.

#include "vqAPI.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

namespace norvex::bench {

class ApiSubscription {
public:
  // Skips the benchmark with an error and stays empty when the connection or
  // the subscription fails.
  ApiSubscription(benchmark::State& state, std::uint16_t port, const char* path) : path_i(path) {
    if (vqAPIInit(&conn_i) != VQ_RESULT_SUCCESS ||
        vqAPIConnectEx(conn_i, "127.0.0.1", port, VQ_API_VERSION_5, nullptr) != VQ_RESULT_SUCCESS ||
        vqAPISubscribe(conn_i, path) != VQ_RESULT_SUCCESS) {
      state.SkipWithError("connect failed");
      if (conn_i != nullptr) vqAPIDestroy(conn_i);
      conn_i = nullptr;
    }
  }
  ~ApiSubscription() {
    if (conn_i == nullptr) return;
    vqAPIUnSubscribe(conn_i, path_i.c_str());
    vqAPIDestroy(conn_i);
  }
  ApiSubscription(const ApiSubscription&) = delete;
  ApiSubscription& operator=(const ApiSubscription&) = delete;

  explicit operator bool() const { return conn_i != nullptr; }
  VQConnectionProxy* connection() const { return conn_i; }
  VQEvent* event() const { return event_i.get(); }

private:
  VQConnectionProxy* conn_i = nullptr;
  std::string path_i;
  std::unique_ptr<VQEvent, void (*)(VQEvent*)> event_i{vqAPIAllocateEventEx(), &vqAPIDeallocateEventEx};
};

}  // namespace norvex::bench
