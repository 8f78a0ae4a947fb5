#pragma once
// The device settings a sweep may leave changed: the swept setting and the
// filter of each demodulator it reads. They are read at the sweep's start
// and again at its end, and the user is told beside Run which of them the
// sweep left changed and what they were before it.

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

class DAQConnection;

namespace impl {

class SweepChangedSettings {
public:
  using Values = std::vector<std::pair<std::string, double>>;

  // The device paths a sweep of `gridNode` (a path with or without the
  // device, as the module takes it) may change on device `serial` when it
  // reads the nodes `subscribed`.
  static std::vector<std::string> watchedPaths(const std::string& serial, const std::string& gridNode,
                                               const std::set<std::string>& subscribed);
  // Reads `paths` as the sweep starts; `tab` names the tab in the log.
  void start(DAQConnection& connection, const std::vector<std::string>& paths, const std::string& tab);
  bool watching() const { return !before_i.empty(); }
  // The sentence of what changed since the start (empty when nothing did);
  // the values of the start are let go.
  std::string end(DAQConnection& connection, const std::string& tab);

  // ---- Pure rule
  // "oscillator 1 frequency is 1 MHz (was 100 kHz)" for each setting whose
  // value `after` holds another value than `before`, in the order of
  // `before`, joined into one sentence; empty when none changed.
  static std::string text(const Values& before, const Values& after);

private:
  // A setting the device lacks (no sinc filter) is left out.
  static Values read(DAQConnection& connection, const std::vector<std::string>& paths, const std::string& tab);

  // The settings a running sweep may change, by device path, with their
  // values at its start.
  Values before_i;
};

}  // namespace impl
}  // namespace norvex
