// Placeholder sink until the Boost.Log set-up lands.
#include "VQLogger.hpp"

#include <atomic>
#include <iostream>

namespace norvex {
namespace logging {

namespace {
std::atomic<int> threshold{3};
const char* const names[] = {"trace", "info", "debug", "warning", "error", "fatal", "status"};
}  // namespace

std::ostream& operator<<(std::ostream& os, severity_level level) {
  const int v = static_cast<int>(level);
  if (v >= 0 && v <= 6) return os << names[v];
  return os << v;
}

bool isEnabled(severity_level level) noexcept { return static_cast<int>(level) >= threshold.load(); }

Record::~Record() { std::clog << "[" << level_i << "] " << text_i.str() << std::endl; }

}  // namespace logging
}  // namespace norvex
