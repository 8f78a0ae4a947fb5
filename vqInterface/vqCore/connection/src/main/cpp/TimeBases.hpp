#pragma once
// The time bases a connection has asked for, one per device (and /vq,
// /session), kept until the connection is made again: seconds per timestamp
// tick, from the device's clock base.
//
// Used by one thread at a time, as its connection.

#include <functional>
#include <map>
#include <string>

namespace norvex {

class TimeBases {
public:
  // Reads the clock base at a path (".../clockbase"), in Hz.
  using ReadClock = std::function<double(const std::string& clockPath)>;

  // Seconds per timestamp tick of the device (or /vq, /session) of `path`;
  // VQAPIException "not found" for a path of none of them.
  double get(const std::string& path, const ReadClock& readClock);
  void clear() noexcept { bases_i.clear(); }

private:
  std::map<std::string, double> bases_i;
};

}  // namespace norvex
