/*
 * Builds the fixed property sets that describe device nodes and their signals, and hands them out
 * by const reference. Compact row tables are expanded into sets: addNodeSets turns node rows into
 * a map from path pattern to one set, while the signal rows become ordered lists that a second map
 * ties to path patterns. The results live in one Tables object, which tables() creates on the
 * first call of an accessor and shares from then on. The row tables that hold vectors are filled
 * at program start, so the accessors must not be called from static initialisers of other files.
 */
#include "NodePropertyTable.hpp"

#include "PropsBuilder.hpp"

#include <boost/math/constants/constants.hpp>

#include <algorithm>

#include <string>
#include <vector>

namespace norvex {
namespace {

using detail::addRow;
using detail::devicePattern;
using detail::PropsBuilder;

constexpr double pi = boost::math::constants::pi<double>();

// Replaces every `mark` in `text` by `value`.
std::string fill(std::string text, char mark, int value) {
  const std::string digits = std::to_string(value);
  // The search resumes behind the digits just written, so inserted text is not scanned again, and
  // a text without the mark comes back unchanged. With '#' and 1, "pids/#/stream/error" becomes
  // "pids/1/stream/error".
  for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + digits.size()))
    text.replace(at, 1, digits);
  return text;
}

// The number a numbered text carries: one more than the node's index.
std::string numbered(const std::string& stem, int n) { return stem + " " + std::to_string(n + 1); }

// Columns without a meaningful value are still stored, as empty texts, so a reader finds the same
// columns here as in a full node set.
NodeProps makeDefaultNodeProps() {
  return PropsBuilder()
      .index(0)
      .variable("")
      .bw(false)
      .pwr(false)
      .display("signal")
      .signal("signal")
      .group("Unknown")
      .symbol("val")
      .label("Value")
      .unit("")
      .pMin(-10)
      .pMax(10)
      .unitScaling(1)
      .calib(0)
      .build();
}

// Node-level sets holding all fourteen columns (bw and pwr false, unitScaling 1,
// calib 0). In a path '#' stands for the node index n and '$' for the second
// index m; a numbered display or signal carries n + 1 or m + 1.
enum class IndexRule { zero, node, one };

// The count does two jobs: it bounds the loop over n and decides whether the display is numbered.
// A count of 0 still yields one set, with a plain display, whereas a count of 1 would yield one
// set whose display ends in " 1".
struct NodeSetRow {
  std::vector<const char*> paths;  // several paths of one n read one set
  int count;                       // nodes 0 .. count-1; 0 for one unnumbered set
  int subCount;                    // values of m (numbers the signal); 0 for none
  const char* display;
  IndexRule index;
  const char* variable;
  const char* signal;
  const char* group;
  const char* symbol;
  const char* label;
  const char* unit;
  double pMin;
  double pMax;
};

// Values are matched to columns by position. The six texts from variable to unit share one type,
// so two of them swapped would still compile and end up in each other's column.
const NodeSetRow nodeSetRows[] = {
    {{"auxouts/#/value"}, 4, 0, "Aux Output", IndexRule::zero, "", "Amplitude", "Auxout", "U", "Auxout", "V", -2, 2},
    {{"boxcars/#/sample", "boxcars/#/value"},
     2,
     0,
     "Boxcar",
     IndexRule::zero,
     "value",
     "Amplitude",
     "Boxcar",
     "U",
     "Boxcar",
     "V",
     -2,
     2},
    {{"pids/#/stream/error"}, 4, 0, "PID", IndexRule::zero, "value", "Error", "PID In", "U", "Error", "", -2, 2},
    {{"pids/#/stream/shift"}, 4, 0, "PID", IndexRule::zero, "value", "Shift", "PID Out", "U", "Shift", "", -2, 2},
    {{"pids/#/stream/value"}, 4, 0, "PID", IndexRule::zero, "value", "Value", "PID Out", "U", "Value", "", -2, 2},
    {{"plls/#/timeconstant"},
     2,
     0,
     "PLL",
     IndexRule::zero,
     "",
     "Time Constant",
     "PLL",
     "T",
     "Time Constant",
     "s",
     -2,
     2},
    {{"sigouts/#/amplitudes/$"},
     2,
     8,
     "Signal Output",
     IndexRule::zero,
     "",
     "Amplitude",
     "Sigout Amplitude",
     "U",
     "Amplitude",
     "V",
     0,
     2},
    {{"sigouts/#/offset"},
     2,
     0,
     "Signal Output",
     IndexRule::zero,
     "",
     "Offset",
     "Sigout Offset",
     "U",
     "Offset",
     "V",
     -2,
     2},
    {{"stats/cmdstream/bandwidth"},
     0,
     0,
     "Commands",
     IndexRule::zero,
     "",
     "Bandwidth",
     "Bandwidth",
     "val",
     "Bandwidth",
     "Mb/s",
     -2,
     2},
    {{"stats/datastream/bandwidth"},
     0,
     0,
     "Data",
     IndexRule::zero,
     "",
     "Bandwidth",
     "Bandwidth",
     "val",
     "Bandwidth",
     "Mb/s",
     -2,
     2},
    {{"aucarts/#/sample"},
     4,
     0,
     "AU Cartesian",
     IndexRule::node,
     "value",
     "",
     "Arithmetic",
     "U",
     "Amplitude",
     "V",
     -2,
     2},
    {{"aupolars/#/sample"}, 4, 0, "AU Polar", IndexRule::one, "value", "", "Arithmetic", "U", "Amplitude", "V", -2, 2},
};

// Node-level sets holding the display name alone.
struct DisplaySetRow {
  std::vector<const char*> paths;
  int count;  // 0 for one unnumbered set
  const char* display;
};

// A path that spells out "[0-9]+" has no '#' to fill and stays one regular expression for every
// index, which is why its display cannot carry a number. A path with '#' gets one pattern per node
// instead.
const DisplaySetRow displaySetRows[] = {
    {{"auxins/[0-9]+/sample"}, 0, "Aux Inputs"},
    {{"demods/#/sample"}, 8, "Demodulator"},
    {{"inputpwas/#/wave"}, 2, "Input PWA"},
    {{"outputpwas/#/wave"}, 2, "Output PWA"},
    {{"scopes/[0-9]+/wave", "scopes/[0-9]+/stream/sample"}, 0, "Scope"},
};

// For n = 2 an "aucarts" node gets index 2, an "aupolars" node gets 1, and the rows with the zero
// rule get 0.
long indexOf(IndexRule rule, int n) {
  switch (rule) {
    case IndexRule::node: return n;
    case IndexRule::one: return 1;
    case IndexRule::zero: break;
  }
  return 0;
}

NodeProps makeNodeSet(const NodeSetRow& row, int n, int m) {
  // An unnumbered row also arrives with n = 0, so n cannot tell it from the first node of a
  // numbered one; only the count can.
  const bool isNumbered = row.count > 0;
  return PropsBuilder()
      .index(indexOf(row.index, n))
      .variable(row.variable)
      .bw(false)
      .pwr(false)
      .display(isNumbered ? numbered(row.display, n) : row.display)
      .signal(row.subCount > 0 ? numbered(row.signal, m) : row.signal)
      .group(row.group)
      .symbol(row.symbol)
      .label(row.label)
      .unit(row.unit)
      .pMin(row.pMin)
      .pMax(row.pMax)
      .unitScaling(1)
      .calib(0)
      .build();
}

void addNodeSets(std::map<std::string, NodeProps>& rows) {
  // The lower bound of 1 lets a count or subCount of 0 pass through its loop once. The
  // "sigouts/#/amplitudes/$" row gives 2 * 8 = 16 entries; for n = 1 and m = 3 the path ends in
  // "sigouts/1/amplitudes/3", with display "Signal Output 2" and signal "Amplitude 4". addRow
  // compares patterns as text only: it refuses an identical one, but two different expressions
  // that match the same path go unnoticed.
  for (const auto& row : nodeSetRows)
    for (int n = 0; n < std::max(row.count, 1); ++n)
      for (int m = 0; m < std::max(row.subCount, 1); ++m)
        for (const char* path : row.paths)
          addRow(rows, devicePattern(fill(fill(path, '#', n), '$', m)), makeNodeSet(row, n, m));
  // These sets share the map with the full ones above, so a set found there may lack every column
  // but the display.
  for (const auto& row : displaySetRows)
    for (int n = 0; n < std::max(row.count, 1); ++n)
      for (const char* path : row.paths)
        addRow(rows, devicePattern(fill(path, '#', n)),
               PropsBuilder().display(row.count > 0 ? numbered(row.display, n) : row.display).build());
}

// A signal of the demodulator or pulse-width analyser lists (bw and pwr false,
// calib 0, no signal column).
struct SignalSetRow {
  // The key of the entry in the signal list, not a column of the set; makeSignalSet leaves it out
  // and the callers store it beside the set.
  const char* name;
  long index;
  const char* variable;
  const char* display;
  const char* group;
  const char* symbol;
  const char* label;
  const char* unit;
  double pMin;
  double pMax;
  double unitScaling;
};

NodeProps makeSignalSet(const SignalSetRow& row) {
  return PropsBuilder()
      .index(row.index)
      .variable(row.variable)
      .bw(false)
      .pwr(false)
      .display(row.display)
      .group(row.group)
      .symbol(row.symbol)
      .label(row.label)
      .unit(row.unit)
      .pMin(row.pMin)
      .pMax(row.pMax)
      .unitScaling(row.unitScaling)
      .calib(0)
      .build();
}

// The row order becomes the order of the list, and makeAuxInSignalProps also depends on it: it
// picks its rows by the group text "Aux In" and numbers them as they come. Renaming that group or
// swapping the two rows changes the aux-input list as well. Symbols and units may hold HTML
// character references rather than plain characters.
const SignalSetRow demodSignalRows[] = {
    {"X", 0, "x", "X", "Amplitude", "X", "Amplitude", "V", -2, 2, 1},
    {"Y", 1, "y", "Y", "Amplitude", "Y", "Amplitude", "V", -2, 2, 1},
    {"R", 2, "r", "R", "Amplitude", "R", "Amplitude", "V", 1e-12, 2, 1},
    {"Theta", 3, "phase", "Phase", "Phase", "&#920;", "Phase", "deg", -pi, pi, Rad2Deg_c},
    {"Freq", 4, "frequency", "Freq", "Frequency", "f", "Osc Frequency", "Hz", 0, 1.8e9, 1},
    {"AuxIn1", 6, "auxin0", "Aux In 1", "Aux In", "In1", "Aux In", "V", -10, 10, 1},
    {"AuxIn2", 7, "auxin1", "Aux In 2", "Aux In", "In2", "Aux In", "V", -10, 10, 1},
    {"Dio", 8, "dio", "Dio", "Dio", "Dio", "Dio", "", 0, 65535, 1},
    {"Trigger", 9, "hwtrigger", "HW Trigger", "HW Trigger", "Trig", "HW Trigger", "", 0, 15, 1},
};

SignalProps makeDemodSignalProps() {
  SignalProps list;
  for (const auto& row : demodSignalRows) list.emplace_back(row.name, makeSignalSet(row));
  return list;
}

// An aux-input sample carries the two inputs a demodulator sample carries
// beside its own values, under the same names, in its fields ch0 and ch1.
SignalProps makeAuxInSignalProps() {
  SignalProps list;
  long index = 0;
  // Each row is taken by value because its variable and index are rewritten here; the demodulator
  // table itself stays as it is.
  for (SignalSetRow row : demodSignalRows) {
    if (std::string(row.group) != "Aux In") continue;
    // The variable has to be chosen before the index moves on. AuxIn1 goes from index 6 and
    // "auxin0" to 0 and "ch0", AuxIn2 from 7 and "auxin1" to 1 and "ch1". A third row of the group
    // would be given "ch1" too.
    row.variable = index == 0 ? "ch0" : "ch1";
    row.index = index++;
    list.emplace_back(row.name, makeSignalSet(row));
  }
  return list;
}

// The scope wave's signals: for each channel the four presentations below
// (bw false even for the spectral densities; no signal and no group column).
struct ScopeVariantRow {
  const char* suffix;
  bool pwr;
  const char* label;  // the display is "Ch<channel + 1> " and the label
  const char* unit;
};

const ScopeVariantRow scopeVariantRows[] = {
    {"", false, "Wave", "V"},
    {"BWN", false, "Spectral Density", "V/&#8730;Hz"},
    {"Pwr", true, "Power", "V&#178;"},
    {"PwrBWN", true, "Power Spectral Density", "V&#178;/Hz"},
};

SignalProps makeScopeSignalProps() {
  SignalProps list;
  // The names count channels from 0 and the displays from 1: channel 0 gives "0", "0BWN", "0Pwr"
  // and "0PwrBWN", the first shown as "Ch1 Wave". The four entries of a channel share its index,
  // so only name, pwr, display, label and unit tell them apart.
  for (int channel = 0; channel < 2; ++channel)
    for (const auto& row : scopeVariantRows)
      list.emplace_back(std::to_string(channel) + row.suffix,
                        PropsBuilder()
                            .index(channel)
                            .variable("")
                            .bw(false)
                            .pwr(row.pwr)
                            .display("Ch" + std::to_string(channel + 1) + " " + row.label)
                            .symbol("U")
                            .label(row.label)
                            .unit(row.unit)
                            .pMin(-1)
                            .pMax(1)
                            .unitScaling(1)
                            .calib(0)
                            .build());
  return list;
}

// The pulse-width analysers' signals, as the input list holds them; the output
// list differs only in the group of the waveform signals.
const SignalSetRow pwaSignalRows[] = {
    {"X", 0, "x", "Waveform", "PWA Waveform", "Waveform", "Waveform", "V", -2, 2, 1},
    {"Y", 1, "y", "Y", "PWA Waveform", "Y", "Waveform", "V", -2, 2, 1},
    {"R", 2, "r", "R", "PWA Waveform", "R", "Waveform", "V", -2, 2, 1},
    {"Theta", 3, "phase", "Phase", "PWA Phase", "&#920;", "Phase", "deg", -pi, pi, Rad2Deg_c},
    {"Count", 4, "count", "Count", "PWA Count per Bin", "&#35;", "Count per Bin", "pts", 0, 1e6, 1},
};

SignalProps makePwaSignalProps(bool output) {
  SignalProps list;
  for (SignalSetRow row : pwaSignalRows) {
    // The comparison takes the whole group text, so X, Y and R move to the output group while
    // Theta and Count keep theirs. The row is a copy, which leaves the shared table fit for
    // building the input list.
    if (output && std::string(row.group) == "PWA Waveform") row.group = "OutPWA Waveform";
    list.emplace_back(row.name, makeSignalSet(row));
  }
  return list;
}

// Everything is built in one go on first use; the mappings copy the sets.
struct Tables {
  const PropertyValue emptyProp{};
  const NodeProps defaultNodeProps = makeDefaultNodeProps();
  const SignalProps scopeSignalProps = makeScopeSignalProps();
  const SignalProps demodSignalProps = makeDemodSignalProps();
  const SignalProps auxInSignalProps = makeAuxInSignalProps();
  const SignalProps pwaInputSignalProps = makePwaSignalProps(false);
  const SignalProps pwaOutputSignalProps = makePwaSignalProps(true);
  const NodePropsMapping nodeMapping{makeNodeMapping()};
  // Members are initialised in the order they are declared, and makeSignalMapping reads the signal
  // lists above. This member must stay below them, or it would copy lists that do not exist yet.
  const NodeSigPropsMapping signalMapping{makeSignalMapping()};

  // Static because it needs nothing from the object, unlike makeSignalMapping, which copies the
  // finished lists.
  static std::map<std::string, NodeProps> makeNodeMapping() {
    std::map<std::string, NodeProps> rows;
    addNodeSets(rows);
    return rows;
  }

  std::map<std::string, SignalProps> makeSignalMapping() const {
    std::map<std::string, SignalProps> rows;
    addRow(rows, devicePattern("auxins/[0-9]+/sample"), auxInSignalProps);
    addRow(rows, devicePattern("demods/[0-9]+/sample"), demodSignalProps);
    addRow(rows, devicePattern("inputpwas/[0-9]+/wave"), pwaInputSignalProps);
    addRow(rows, devicePattern("outputpwas/[0-9]+/wave"), pwaOutputSignalProps);
    addRow(rows, devicePattern("scopes/[0-9]+/stream/sample"), scopeSignalProps);
    addRow(rows, devicePattern("scopes/[0-9]+/wave"), scopeSignalProps);
    return rows;
  }
};

const Tables& tables() {
  // A function-local static is built by the first caller while other threads wait. If building
  // throws, for instance over a repeated pattern, the exception reaches that caller and the next
  // call tries again.
  static const Tables built;
  return built;
}

}  // namespace

// The references returned here and below stay valid until static objects are destroyed at program
// end, so callers need no copy. The aux-input list has no accessor of its own and is reached
// through the signal mapping.
const PropertyValue& emptyProp() { return tables().emptyProp; }
const NodeProps& defaultNodeProps() { return tables().defaultNodeProps; }
const NodePropsMapping& globalNodePropsMapping() { return tables().nodeMapping; }
const NodeSigPropsMapping& globalNodeSigPropsMapping() { return tables().signalMapping; }
const SignalProps& demodSignalProps() { return tables().demodSignalProps; }
const SignalProps& scopeSignalProps() { return tables().scopeSignalProps; }
const SignalProps& pwaInputSignalProps() { return tables().pwaInputSignalProps; }
const SignalProps& pwaOutputSignalProps() { return tables().pwaOutputSignalProps; }

}  // namespace norvex
