#pragma once
// What a sweep left changed on the device: the settings its module wrote,
// with their values before, against what the device holds at the sweep's
// end, told to the user beside Run.

#include <string>
#include <utility>
#include <vector>

namespace norvex {

class DAQConnection;

namespace impl {

class SweepChangedSettings {
public:
  using Values = std::vector<std::pair<std::string, double>>;

  // The sentence of what differs now from `before` (the settings the
  // module wrote, each with its value before the first write), the swept
  // setting `gridNode` (with or without the device `serial`) first; empty
  // when nothing differs. `tab` names the tab in the log.
  static std::string since(DAQConnection& connection, Values before, const std::string& serial,
                           const std::string& gridNode, const std::string& tab);

  // ---- Pure rule
  // "oscillator 1 frequency is 1 MHz (was 100 kHz)" for each setting whose
  // value `after` holds another value than `before`, in the order of
  // `before`, joined into one sentence; empty when none changed.
  static std::string text(const Values& before, const Values& after);

private:
  // A setting that can no longer be read is left out.
  static Values read(DAQConnection& connection, const Values& settings, const std::string& tab);
};

}  // namespace impl
}  // namespace norvex
