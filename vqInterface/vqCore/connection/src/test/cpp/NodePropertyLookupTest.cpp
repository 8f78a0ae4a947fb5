// Property lookup by node path and signal: one table of rows across every
// node family, signal list and module table, the typed getters and their
// errors, listSignals, and paths from untrusted callers.
#include "ModuleSignalProps.hpp"
#include "NodePropertyManager.hpp"
#include "NodePropertyTable.hpp"
#include "PropertyValues.hpp"
#include "VQException.hpp"

#include <boost/core/demangle.hpp>
#include <boost/exception/get_error_info.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace norvex {
namespace {

using test::absent;
using test::B;
using test::D;
using test::describe;
using test::L;
using test::S;
using test::sameValue;

// Namespace-scope constants here are initialised in the order they are written, and the row table
// further down builds strings and numbers from them. Keep this one and the path and text constants
// above the table, or the table would read strings not yet constructed.
const double pi = std::acos(-1.0);

// Answers signal paths from the sweeper's table and node paths from the
// inherited lookup, the way a module serving its own signals does.
class SweeperLikeManager : public NodePropertyManager {
public:
  // Splits the path first and picks the table by whether a signal was named.
  // `/dev123/demods/0/sample` goes to the inherited lookup and shows "Demodulator 1", while the
  // same path with `.ThetaRms` is answered from the sweeper's mapping. The result is a reference,
  // so it must not point into `parts`, which ends with this call.
  const PropertyValue& getProperty(const std::string& path, const std::string& property) const override {
    const SignalPath parts = splitSignalPath(path);
    if (!parts.hasSignal) return NodePropertyManager::getProperty(path, property);
    // A signal name the sweeper's list lacks reads the defaults: `.Bogus` gives `variable` as an
    // empty string. A known signal that merely lacks a property gives the absent value instead, as
    // `.X` does for `group`.
    return propertyOf(signalSetOf(sweeperNodeSigPropsMapping(), parts.node, parts.signal), property);
  }
};

// Which lookup a row goes through. The source also decides how the row's path is read: a full node
// path, a bare signal name, or not at all.
enum class Source { node, sweeper, zoomFFT, pllAdvisor };

// Turns a row into one property value. The managers are function-local statics, built on the first
// call and kept until the program ends, so a reference returned from them does not outlive its
// manager.
const PropertyValue& lookUp(Source source, const std::string& path, const std::string& property) {
  static const NodePropertyManager node;
  static const SweeperLikeManager sweeper;
  switch (source) {
    case Source::node: return node.getProperty(path, property);
    case Source::sweeper: return sweeper.getProperty(path, property);
    case Source::zoomFFT: {
      // For this source the path is the signal's own name, such as `zoomFFTXY`, with no device or
      // node in front. A null result means the name is unknown, and the defaults stand in:
      // `zoomFFTBogus` shows "signal".
      const NodeProps* set = findSignal(zoomFFTSignalProps(), path);
      return propertyOf(set ? *set : defaultNodeProps(), property);
    }
    // Leaves the switch for the return below it, so the function ends in a return whatever the
    // value. The advisor has a single property set, and the path of its rows is ignored.
    case Source::pllAdvisor: break;
  }
  return propertyOf(pllAdvisorProps(), property);
}

// One expectation. `expected` is a whole property value rather than text, so a row can state the
// stored type as well as the content, and can also state that the property is absent.
struct Row {
  Source source;
  std::string path;
  const char* property;
  PropertyValue expected;
};

const Source N = Source::node;
const Source SW = Source::sweeper;
const Source Z = Source::zoomFFT;
const Source P = Source::pllAdvisor;
// A node path with no signal; rows and later tests append `.X` and the like to it. Its node-level
// set holds only the display name, which makes it the standard example of a matched set with
// missing properties.
const std::string dm = "/dev123/demods/0/sample";
// The character references are part of the stored text and are compared as they stand, not
// decoded. The density rows add their suffix to this, here `/sqrt(Hz)`.
const std::string fftOfF = "FFT(d&#920;/dt)/(2&#960;)";
// The power form squares both the numerator and the divisor, and its density suffix is `/Hz`
// rather than `/sqrt(Hz)`.
const std::string fftOfFpwr = "FFT(d&#920;/dt)&#178;/(2&#960;)&#178;";

// Numbered display names count from one, so `auxouts/2` shows "Aux Output 3", but a scope shows
// "Scope" whatever its index. Matching is case-sensitive and covers the whole path: a trailing
// slash or `00` for an index falls to the defaults. The device may be empty, as in
// `//demods/0/sample`, yet its slash must be there. Node sets and signal lists differ in reach:
// `demods/8/sample` has no node set, while `demods/8/sample.X` still finds its signal. Text after
// a second dot is dropped, so `.X.extra` reads `X`. A signal on a node without a list reads the
// defaults, not the node's set.
const Row rows[] = {
    // Node-level sets with all columns.
    {N, "/dev123/auxouts/2/value", "display", S("Aux Output 3")},
    {N, "/dev123/auxouts/2/value", "signal", S("Amplitude")},
    {N, "/dev123/auxouts/2/value", "group", S("Auxout")},
    {N, "/dev123/auxouts/2/value", "label", S("Auxout")},
    {N, "/dev123/auxouts/2/value", "unit", S("V")},
    {N, "/dev123/auxouts/2/value", "variable", S("")},
    {N, "/dev123/auxouts/2/value", "pMin", D(-2)},
    {N, "/dev123/auxouts/2/value", "pMax", D(2)},
    {N, "/dev123/auxouts/2/value", "index", L(0)},
    {N, "/dev123/auxouts/2/value", "bw", B(false)},
    {N, "/dev123/auxouts/2/value", "pwr", B(false)},
    {N, "/dev123/auxouts/2/value", "unitScaling", D(1)},
    {N, "/dev123/auxouts/2/value", "calib", L(0)},
    {N, "//auxouts/3/value", "display", S("Aux Output 4")},
    {N, "/dev0/boxcars/1/sample", "display", S("Boxcar 2")},
    {N, "/dev0/boxcars/1/value", "display", S("Boxcar 2")},
    {N, "/dev0/boxcars/0/value", "variable", S("value")},
    {N, "/dev123/pids/0/stream/error", "display", S("PID 1")},
    {N, "/dev123/pids/0/stream/error", "signal", S("Error")},
    {N, "/dev123/pids/0/stream/error", "group", S("PID In")},
    {N, "/dev123/pids/0/stream/error", "unit", S("")},
    {N, "/dev123/pids/3/stream/shift", "display", S("PID 4")},
    {N, "/dev123/pids/3/stream/shift", "group", S("PID Out")},
    {N, "/dev123/pids/3/stream/shift", "label", S("Shift")},
    {N, "/dev123/pids/2/stream/value", "signal", S("Value")},
    {N, "/dev123/plls/1/timeconstant", "display", S("PLL 2")},
    {N, "/dev123/plls/1/timeconstant", "symbol", S("T")},
    {N, "/dev123/plls/1/timeconstant", "unit", S("s")},
    {N, "/dev123/sigouts/1/amplitudes/7", "display", S("Signal Output 2")},
    {N, "/dev123/sigouts/1/amplitudes/7", "signal", S("Amplitude 8")},
    {N, "/dev123/sigouts/1/amplitudes/7", "pMin", D(0)},
    {N, "/dev123/sigouts/0/amplitudes/0", "signal", S("Amplitude 1")},
    {N, "/dev123/sigouts/0/amplitudes/0", "group", S("Sigout Amplitude")},
    {N, "/dev123/sigouts/0/offset", "signal", S("Offset")},
    {N, "/dev123/sigouts/0/offset", "pMin", D(-2)},
    {N, "/dev123/stats/cmdstream/bandwidth", "display", S("Commands")},
    {N, "/dev123/stats/cmdstream/bandwidth", "unit", S("Mb/s")},
    {N, "/dev123/stats/datastream/bandwidth", "display", S("Data")},
    {N, "/dev123/stats/datastream/bandwidth", "symbol", S("val")},
    {N, "/dev123/aucarts/3/sample", "index", L(3)},
    {N, "/dev123/aucarts/3/sample", "display", S("AU Cartesian 4")},
    {N, "/dev123/aucarts/3/sample", "signal", S("")},
    {N, "/dev123/aucarts/0/sample", "index", L(0)},
    {N, "/dev123/aupolars/3/sample", "index", L(1)},
    {N, "/dev123/aupolars/3/sample", "display", S("AU Polar 4")},
    {N, "/dev123/aupolars/0/sample", "index", L(1)},
    {N, "/dev123/aupolars/0/sample", "group", S("Arithmetic")},
    // Node-level sets holding the display name alone.
    {N, dm, "display", S("Demodulator 1")},
    {N, dm, "unit", absent()},
    {N, dm, "index", absent()},
    {N, "/dev123/demods/7/sample", "display", S("Demodulator 8")},
    {N, "/dev123/inputpwas/1/wave", "display", S("Input PWA 2")},
    {N, "/dev123/outputpwas/0/wave", "display", S("Output PWA 1")},
    {N, "/dev123/scopes/12/wave", "display", S("Scope")},
    {N, "/dev123/scopes/3/stream/sample", "display", S("Scope")},
    {N, "/dev123/scopes/3/stream/sample", "unit", absent()},
    // Paths matching no pattern read the defaults.
    {N, "/dev123/foo", "display", S("signal")},
    {N, "/dev123/foo", "signal", S("signal")},
    {N, "/dev123/foo", "group", S("Unknown")},
    {N, "/dev123/foo", "symbol", S("val")},
    {N, "/dev123/foo", "label", S("Value")},
    {N, "/dev123/foo", "unit", S("")},
    {N, "/dev123/foo", "variable", S("")},
    {N, "/dev123/foo", "index", L(0)},
    {N, "/dev123/foo", "bw", B(false)},
    {N, "/dev123/foo", "pwr", B(false)},
    {N, "/dev123/foo", "pMin", D(-10)},
    {N, "/dev123/foo", "pMax", D(10)},
    {N, "/dev123/foo", "unitScaling", D(1)},
    {N, "/dev123/foo", "calib", L(0)},
    {N, "/dev123/foo", "Display", absent()},
    {N, "/dev123/auxouts/0/value", "nonexistent", absent()},
    {N, "/dev123/demods/8/sample", "display", S("signal")},
    {N, "/demods/0/sample", "display", S("signal")},
    {N, "//demods/0/sample", "display", S("Demodulator 1")},
    {N, "/DEV123/DEMODS/0/SAMPLE", "display", S("signal")},
    {N, "/dev/demods/0/sample", "display", S("signal")},
    {N, "dev123/demods/0/sample", "display", S("signal")},
    {N, "/dev123/demods/0/sample/", "display", S("signal")},
    {N, "/dev123/demods/00/sample", "display", S("signal")},
    {N, "", "display", S("signal")},
    {N, ".", "display", S("signal")},
    // The demodulator's signals.
    {N, dm + ".X", "unit", S("V")},
    {N, dm + ".X", "variable", S("x")},
    {N, dm + ".X", "index", L(0)},
    {N, dm + ".X", "signal", absent()},
    {N, dm + ".Y", "index", L(1)},
    {N, dm + ".R", "pMin", D(1e-12)},
    {N, dm + ".Theta", "unitScaling", D(180 / pi)},
    {N, dm + ".Theta", "pMin", D(-pi)},
    {N, dm + ".Theta", "pMax", D(pi)},
    {N, dm + ".Theta", "symbol", S("&#920;")},
    {N, dm + ".Theta", "unit", S("deg")},
    {N, dm + ".Freq", "label", S("Osc Frequency")},
    {N, dm + ".Freq", "pMax", D(1.8e9)},
    {N, dm + ".AuxIn1", "index", L(6)},
    {N, dm + ".AuxIn2", "variable", S("auxin1")},
    {N, dm + ".Dio", "pMax", D(65535)},
    {N, dm + ".Dio", "unit", S("")},
    {N, dm + ".Trigger", "variable", S("hwtrigger")},
    {N, dm + ".Trigger", "index", L(9)},
    {N, dm + ".Q", "display", S("signal")},
    {N, dm + ".x", "display", S("signal")},
    {N, dm + ".X.extra", "unit", S("V")},
    {N, dm + ".", "display", S("signal")},
    {N, "/dev123/demods/8/sample.X", "display", S("X")},
    {N, "/dev123/auxouts/0/value.X", "display", S("signal")},
    // The aux inputs' own sample: the demodulator's two aux-input sets, read
    // from the sample's fields ch0 and ch1.
    {N, "/dev123/auxins/0/sample", "display", S("Aux Inputs")},
    {N, "/dev123/auxins/1/sample", "display", S("Aux Inputs")},
    {N, "/dev123/auxins/0/sample.AuxIn1", "display", S("Aux In 1")},
    {N, "/dev123/auxins/0/sample.AuxIn1", "variable", S("ch0")},
    {N, "/dev123/auxins/0/sample.AuxIn1", "index", L(0)},
    {N, "/dev123/auxins/0/sample.AuxIn1", "group", S("Aux In")},
    {N, "/dev123/auxins/0/sample.AuxIn1", "unit", S("V")},
    {N, "/dev123/auxins/0/sample.AuxIn1", "pMin", D(-10)},
    {N, "/dev123/auxins/0/sample.AuxIn2", "display", S("Aux In 2")},
    {N, "/dev123/auxins/0/sample.AuxIn2", "variable", S("ch1")},
    {N, "/dev123/auxins/0/sample.AuxIn2", "index", L(1)},
    {N, "/dev123/auxins/0/sample.AuxIn2", "pMax", D(10)},
    {N, "/dev123/auxins/0/sample.ch0", "display", S("signal")},
    {N, "/DEV123/AUXINS/0/SAMPLE", "display", S("signal")},
    {N, "/dev123/auxouts/0/value.", "display", S("signal")},
    // The scope's signals.
    {N, "/dev123/scopes/12/wave.1PwrBWN", "unit", S("V&#178;/Hz")},
    {N, "/dev123/scopes/12/wave.1PwrBWN", "pwr", B(true)},
    {N, "/dev123/scopes/12/wave.1PwrBWN", "display", S("Ch2 Power Spectral Density")},
    {N, "/dev123/scopes/12/wave.1PwrBWN", "index", L(1)},
    {N, "/dev123/scopes/3/stream/sample.1PwrBWN", "unit", S("V&#178;/Hz")},
    {N, "/dev123/scopes/0/wave.0BWN", "bw", B(false)},
    {N, "/dev123/scopes/0/wave.0BWN", "unit", S("V/&#8730;Hz")},
    {N, "/dev123/scopes/0/wave.0", "display", S("Ch1 Wave")},
    {N, "/dev123/scopes/0/wave.0", "pMin", D(-1)},
    {N, "/dev123/scopes/0/wave.0", "group", absent()},
    {N, "/dev123/scopes/0/wave.1Pwr", "label", S("Power")},
    // The pulse-width analysers' signals.
    {N, "/dev123/inputpwas/0/wave.Count", "unit", S("pts")},
    {N, "/dev123/inputpwas/0/wave.Count", "pMax", D(1e6)},
    {N, "/dev123/inputpwas/0/wave.Count", "symbol", S("&#35;")},
    {N, "/dev123/inputpwas/0/wave.X", "group", S("PWA Waveform")},
    {N, "/dev123/inputpwas/0/wave.X", "display", S("Waveform")},
    {N, "/dev123/outputpwas/1/wave.X", "group", S("OutPWA Waveform")},
    {N, "/dev123/outputpwas/1/wave.R", "group", S("OutPWA Waveform")},
    {N, "/dev123/outputpwas/1/wave.Theta", "group", S("PWA Phase")},
    {N, "/dev123/outputpwas/1/wave.Theta", "unitScaling", D(180 / pi)},
    {N, "/dev123/outputpwas/1/wave.Count", "group", S("PWA Count per Bin")},
    // The sweeper's demodulator statistics.
    {SW, dm, "display", S("Demodulator 1")},
    {SW, dm + ".X", "calib", L(2)},
    {SW, dm + ".Y", "calib", L(3)},
    {SW, dm + ".Theta", "unitScaling", D(180 / pi)},
    {SW, dm + ".Theta", "pMin", D(-pi)},
    {SW, dm + ".ThetaRms", "pMin", D(1e-12)},
    {SW, dm + ".ThetaRms", "pMax", D(1)},
    {SW, dm + ".ThetaRms", "unitScaling", D(180 / pi)},
    {SW, dm + ".XRms", "variable", S("xstddev")},
    {SW, dm + ".XBWN", "bw", B(true)},
    {SW, dm + ".XBWN", "index", L(21)},
    {SW, dm + ".ThetaPwrBWN", "symbol", S("&#920;avg/Hz")},
    {SW, dm + ".ThetaPwrBWN", "pwr", B(true)},
    {SW, dm + ".ThetaPwrBWN", "bw", B(true)},
    {SW, dm + ".FreqBWN", "index", L(4)},
    {SW, dm + ".FreqBWN", "bw", B(false)},
    {SW, dm + ".XBWNCal", "index", L(42)},
    {SW, dm + ".XBWNCal", "calib", L(2)},
    {SW, dm + ".XBWNCal", "bw", B(false)},
    {SW, dm + ".ThetaPwrCal", "index", L(45)},
    {SW, dm + ".ThetaPwrCal", "calib", L(4)},
    {SW, dm + ".ThetaPwrCal", "symbol", S("&#920;avg-&#920;ref")},
    {SW, dm + ".ThetaPwrBWNCal", "index", L(45)},
    {SW, dm + ".FreqPwrCal", "index", L(60)},
    {SW, dm + ".FreqPwrCal", "pwr", B(true)},
    {SW, dm + ".AuxIn2PwrBWNCal", "index", L(62)},
    {SW, dm + ".Bogus", "variable", S("")},
    {SW, dm + ".X", "nonexistent", absent()},
    {SW, dm + ".X", "group", absent()},
    // The sweeper's boxcar, PID and arithmetic-unit statistics.
    {SW, "/dev123/boxcars/0/sample.BWN", "bw", B(false)},
    {SW, "/dev123/boxcars/0/sample.BWN", "display", S("Amplitude")},
    {SW, "/dev123/boxcars/0/sample.BWN", "label", S("Boxcar")},
    {SW, "/dev123/boxcars/0/sample.BWN", "unit", S("V")},
    {SW, "/dev123/boxcars/0/sample.BWN", "group", absent()},
    {SW, "/dev123/boxcars/0/sample.PwrCal", "label", S("Norm Pwr Boxcar")},
    {SW, "/dev123/boxcars/0/sample.PwrCal", "variable", S("pwr")},
    {SW, "/dev123/boxcars/0/sample.PwrCal", "unit", S("V&#178;/V&#178;")},
    {SW, "/dev123/boxcars/0/sample.PwrCal", "pwr", B(true)},
    {SW, "/dev123/boxcars/0/sample.PwrBWNCal", "label", S("Norm Pwr Boxcar")},
    {SW, "/dev123/boxcars/0/sample.RmsCal", "unit", S("V/V")},
    {SW, "/dev123/boxcars/0/sample.Pwr", "unit", S("V&#178;")},
    {SW, "/dev123/pids/1/stream/error.Rms", "label", S("Std Dev Pid Error")},
    {SW, "/dev123/pids/1/stream/error.Rms", "group", S("PID In")},
    {SW, "/dev123/pids/1/stream/error.Rms", "variable", S("stddev")},
    {SW, "/dev123/pids/1/stream/error.Rms", "display", S("Std Deviation")},
    {SW, "/dev123/pids/1/stream/error.Rms", "symbol", S("Urms")},
    {SW, "/dev123/pids/1/stream/error.Rms", "unit", S("")},
    {SW, "/dev123/pids/1/stream/error.Rms", "calib", L(1)},
    {SW, "/dev123/pids/0/stream/shift.BWN", "display", S("Shift")},
    {SW, "/dev123/pids/0/stream/shift.BWN", "group", S("PID Out")},
    {SW, "/dev123/pids/0/stream/shift.PwrBWN", "variable", S("pwr")},
    {SW, "/dev123/pids/0/stream/value.Pwr", "variable", S("value")},
    {SW, "/dev123/pids/0/stream/value.BWN", "display", S("Value")},
    {SW, "/dev123/pids/0/stream/value.BWN", "label", S("Pid Value")},
    {SW, "/dev123/pids/0/stream/error.BWN", "display", S("Error")},
    {SW, "/dev123/aucarts/0/sample.Cal", "calib", L(1)},
    {SW, "/dev123/aucarts/0/sample.Rms", "calib", L(0)},
    {SW, "/dev123/aucarts/0/sample.Rms", "label", S("Std Dev AU Cartesian")},
    {SW, "/dev123/aucarts/0/sample.Rms", "index", L(0)},
    {SW, "/dev123/aupolars/2/sample.RmsBWNCal", "calib", L(1)},
    {SW, "/dev123/aupolars/2/sample.RmsBWNCal", "label", S("Norm Std Dev AU Polar")},
    {SW, "/dev123/aupolars/2/sample.BWN", "display", S("Amplitude")},
    {SW, "/dev123/aupolars/2/sample.PwrBWN", "pwr", B(true)},
    {SW, "/dev123/aupolars/2/sample.X", "display", S("signal")},
    // The zoom FFT's spectra, by kind.
    {Z, "zoomFFTXY", "index", L(2)},
    {Z, "zoomFFTXY", "variable", S("r")},
    {Z, "zoomFFTXY", "pMin", D(1e-12)},
    {Z, "zoomFFTXY", "calib", L(0)},
    {Z, "zoomFFTTheta", "pMax", D(pi)},
    {Z, "zoomFFTTheta", "unit", S("rad")},
    {Z, "zoomFFTdf", "display", S(fftOfF)},
    {Z, "zoomFFTBWNdf", "display", S("Spectral Density " + fftOfF)},
    {Z, "zoomFFTBWNdf", "symbol", S(fftOfF + "/sqrt(Hz)")},
    {Z, "zoomFFTBWNdf", "bw", B(true)},
    {Z, "zoomFFTPwrTheta", "symbol", S("FFT(&#920;)")},
    {Z, "zoomFFTPwrR", "symbol", S("FFT(R)&#178;")},
    {Z, "zoomFFTPwrR", "pMin", D(1e-24)},
    {Z, "zoomFFTPwrdf", "symbol", S(fftOfFpwr)},
    {Z, "zoomFFTPwrBWNdf", "symbol", S(fftOfFpwr + "/Hz")},
    {Z, "zoomFFTPwrBWNdf", "label", S("Power Spectral Density " + fftOfF)},
    {Z, "zoomFFTPwrBWNXY", "pwr", B(true)},
    {Z, "zoomFFTBogus", "display", S("signal")},
    // The PLL advisor.
    {P, "", "display", S("Amplitude")},
    {P, "", "symbol", S("R")},
    {P, "", "pMin", D(0)},
    {P, "", "unit", S("V")},
    {P, "", "signal", absent()},
};

// Uses non-fatal checks, so one run reports every wrong row with its path, property and both
// values instead of stopping at the first.
TEST(NodePropertyLookup, EveryRowReadsItsValueWithItsType) {
  for (const auto& row : rows) {
    const PropertyValue& got = lookUp(row.source, row.path, row.property);
    EXPECT_TRUE(sameValue(got, row.expected))
        << row.path << " " << row.property << ": got " << describe(got) << ", expected " << describe(row.expected);
  }
}

// Compares addresses, not contents: a missing property must be the very object `emptyProp()`
// returns, whether the set that lacks it was matched or is the default one.
TEST(NodePropertyLookup, AbsentPropertiesAreTheOneEmptyValue) {
  const NodePropertyManager manager;
  // The demodulator's set has no unit although the defaults hold an empty one. A matched set is
  // therefore not topped up from the defaults, and adding such a fallback would break this line.
  EXPECT_EQ(&manager.getProperty("/dev123/demods/0/sample", "unit"), &emptyProp());
  EXPECT_EQ(&manager.getProperty("/dev123/foo", "nonexistent"), &emptyProp());
  EXPECT_TRUE(emptyProp().empty());
}

// A getter returns the stored value if there is one and the caller's argument only when the
// property is absent. An empty string that is stored counts as present.
TEST(NodePropertyLookup, TypedGettersReturnStoredValuesOrTheCallersDefault) {
  const NodePropertyManager m;
  EXPECT_EQ(m.getPropertyString(dm, "display", "x"), "Demodulator 1");
  EXPECT_EQ(m.getPropertyString(dm, "unit", "mV"), "mV");           // the set lacks unit
  EXPECT_EQ(m.getPropertyString("/dev123/foo", "unit", "mV"), "");  // defaults hold unit ""
  // Exact equality with the library's constant, so the stored factor has to be that same double
  // and not merely a close one.
  EXPECT_EQ(m.getPropertyDouble(dm + ".Theta", "unitScaling", 0), Rad2Deg_c);
  EXPECT_EQ(m.getPropertyDouble(dm + ".X", "nonexistent", 5), 5);
  EXPECT_EQ(m.getPropertyInt(dm + ".Trigger", "index", -1), 9);
  // The index is absent here and the caller's -1 comes back, while an unmatched path would give
  // the stored default of 0. The two cases stay distinguishable.
  EXPECT_EQ(m.getPropertyInt(dm, "index", -1), -1);
  EXPECT_TRUE(m.getPropertyBool("/dev123/scopes/0/wave.0Pwr", "pwr", false));
  // The set has no `pwr`, so the caller's true is returned. Reading the defaults instead would
  // give false.
  EXPECT_TRUE(m.getPropertyBool(dm, "pwr", true));
}

// A present value of another type is an error, unlike an absent one, which yields the caller's
// default. Nothing is converted, not even between the integer and floating-point getters.
TEST(NodePropertyLookup, AGetterOfAnotherTypeThrowsNamingTheStoredType) {
  const NodePropertyManager m;
  struct Case {
    // The lambdas capture locals by reference, so they have to run while `m` and `x` are still in
    // scope, as the loop below does.
    std::function<void()> read;
    std::string message;
  };
  const std::string x = dm + ".X";
  // The full name of the string type differs between standard libraries, so the expected text is
  // computed. The message is uneven on purpose of this test: the requested type reads `string`,
  // the stored one its demangled name, while `long`, `double` and `bool` read the same on both
  // sides.
  const std::string stringType = boost::core::demangle(typeid(std::string).name());
  const Case cases[] = {
      {[&] { m.getPropertyInt(x, "pMin", 0); },
       "Error getting property 'pMin' of type 'long' for the path '/dev123/demods/0/sample.X'. "
       "Actual property type is 'double'."},
      {[&] { m.getPropertyDouble(x, "index", 0); },
       "Error getting property 'index' of type 'double' for the path '/dev123/demods/0/sample.X'. "
       "Actual property type is 'long'."},
      {[&] { m.getPropertyString(x, "bw", ""); },
       "Error getting property 'bw' of type 'string' for the path '/dev123/demods/0/sample.X'. "
       "Actual property type is 'bool'."},
      {[&] { m.getPropertyBool(dm, "display", false); },
       "Error getting property 'display' of type 'bool' for the path '/dev123/demods/0/sample'. "
       "Actual property type is '" +
           stringType + "'."},
  };
  for (const auto& c : cases) {
    try {
      c.read();
      // Reached only if the getter returned normally, which would mean a mismatch had been let
      // through. An exception of another type is not caught here and fails the test as well.
      ADD_FAILURE() << "no error for: " << c.message;
    } catch (const VQException& e) {
      // The right-hand side is a `std::string`, so this compares text and not pointers.
      EXPECT_EQ(e.what(), c.message);
      EXPECT_EQ(e.errorClass(), 0x8000u);
      // The pointer is null unless the exception was thrown with its source line attached, as
      // Boost's throwing macro does. A plain `throw` would keep the message and fail here.
      EXPECT_NE(boost::get_error_info<boost::throw_line>(e), nullptr) << "no throw location";
    }
  }
}

// The typed getters return the caller's default for an absent property and so do not show this
// wording in the tests above. The message builder is called directly to pin it.
TEST(NodePropertyLookup, GetPropErrorOfAnEmptyValueSaysNotFound) {
  EXPECT_EQ(getPropError("/a/b", "unit", "string", PropertyValue()),
            "Error getting property 'unit' of type 'string' for the path '/a/b'. Property is not found.");
}

// A module's override answers the typed getters too.
class OverridingManager : public NodePropertyManager {
public:
  // Answers one path itself and passes the others on. The property name is ignored for that path,
  // so even a numeric property such as `pMin` comes back as a string there.
  const PropertyValue& getProperty(const std::string& path, const std::string& property) const override {
    // Static because the function returns a reference; a plain local would be gone by the time the
    // caller read it.
    static const PropertyValue answer(std::string("from the module"));
    if (path == "/module/result") return answer;
    return NodePropertyManager::getProperty(path, property);
  }
};

// The override replaces `getProperty` alone, and the typed getters are called through the base
// interface. They give the module's answer only if they fetch their value through the virtual call
// and not straight from the tables.
TEST(NodePropertyLookup, TypedGettersReachAnOverride) {
  const OverridingManager module;
  const NodePropertyManagerBase& viaInterface = module;
  EXPECT_EQ(viaInterface.getPropertyString("/module/result", "display", ""), "from the module");
  // The module stores a string, so the type check applies to overridden values too: this throws
  // and does not return 0.
  EXPECT_THROW(viaInterface.getPropertyDouble("/module/result", "pMin", 0), VQException);
  EXPECT_EQ(viaInterface.getPropertyString(dm, "display", ""), "Demodulator 1");
}

// A node path and the exact list expected for it. An empty list means the path has no signals,
// which is a normal answer and not an error.
struct ListCase {
  std::string path;
  std::vector<std::string> names;
};

TEST(NodePropertyLookup, ListSignalsGivesTheFirstMatchingListInOrder) {
  // Position in this list is not the signal's `index` property: `AuxIn1` is sixth, at position 5,
  // but its index is 6, and `Trigger` at position 8 has index 9. Code that needs the index has to
  // look it up.
  const std::vector<std::string> demod = {"X", "Y", "R", "Theta", "Freq", "AuxIn1", "AuxIn2", "Dio", "Trigger"};
  // Four variants for each of two channels, with names counting from zero while the display names
  // count from one: `0` shows "Ch1 Wave".
  const std::vector<std::string> scope = {"0", "0BWN", "0Pwr", "0PwrBWN", "1", "1BWN", "1Pwr", "1PwrBWN"};
  const std::vector<std::string> pwa = {"X", "Y", "R", "Theta", "Count"};
  // Index 11 is listed although the node-level sets already stop short of `demods/8`: the signal
  // list takes indices that the display names do not cover.
  const ListCase cases[] = {
      {"/dev123/demods/3/sample", demod},
      {"//demods/11/sample", demod},
      {"/dev123/scopes/0/wave", scope},
      {"/dev123/scopes/5/stream/sample", scope},
      {"/dev123/inputpwas/0/wave", pwa},
      {"/dev123/outputpwas/1/wave", pwa},
      {"/dev123/auxins/0/sample", {"AuxIn1", "AuxIn2"}},
      {"/dev123/demods/3/sample.X", {}},  // not split: the whole text must match
      {"/dev123/auxouts/0/value", {}},    // the node-level mapping is not consulted
      {"/DEV123/DEMODS/0/SAMPLE", {}},
      {"", {}},
  };
  const NodePropertyManager m;
  // Vector equality checks length and order together, so a reordered list fails as surely as one
  // with a missing name.
  for (const auto& c : cases) EXPECT_EQ(m.listSignals(c.path), c.names) << c.path;
}

// Browser paths reach the lookup as they are: they are only ever matched
// against our patterns, so pattern syntax in them means nothing and no text,
// however long or odd, makes a lookup throw or crash.
TEST(NodePropertyLookup, HostilePathsAreOnlyMatchedNeverCompiled) {
  const NodePropertyManager m;
  // The entry with an explicit length of 22 is the 21 characters of a valid path plus a null
  // character; without the length the string would end before it and match. The one ending in a
  // newline likewise differs from a valid path by a single character. Some entries contain dots of
  // their own, so they are also split into node and signal. The last two are 1,048,576 characters
  // each.
  const std::string hostile[] = {
      "/dev123/demods/[0-9]+/sample",
      "/(dev[0-9]+)?/demods/0/sample",
      "/dev123/demods/.*/sample",
      "/dev123/demods/0/sampl.",
      "(",
      "[",
      ")",
      "\\",
      "*",
      "+?",
      "(?<x",
      "[[:alpha:",
      "\\1",
      "/dev1/demods/0/sample\n",
      std::string("/dev1/demods/0/sample\0", 22),
      "/dev1/demods/\xff/sample",
      std::string(1 << 20, '/'),
      std::string(1 << 20, '('),
  };
  for (const auto& path : hostile) {
    // "signal" proves that the defaults were read. The fallback "?" would appear only if the
    // display name were absent. Failure output is cut to 40 characters because of the megabyte
    // entries.
    EXPECT_EQ(m.getPropertyString(path, "display", "?"), "signal") << path.substr(0, 40);
    EXPECT_EQ(m.getPropertyString(path + ".X", "display", "?"), "signal") << path.substr(0, 40);
    EXPECT_TRUE(m.listSignals(path).empty()) << path.substr(0, 40);
  }
  // A device number a megabyte long is still a device.
  const std::string longDevice = "/dev" + std::string(1 << 20, '7') + "/demods/0/sample";
  // Not throwing is not enough here. If the engine gave up on this length, the row would count as
  // unmatched and the display would read "signal".
  EXPECT_EQ(m.getPropertyString(longDevice, "display", "?"), "Demodulator 1");
  EXPECT_EQ(m.getPropertyString(longDevice + ".X", "unit", "?"), "V");
  EXPECT_EQ(m.listSignals(longDevice).size(), 9u);
}

// Should the engine give up on a subject, the row counts as not matching and
// the walk goes on; the lookup itself never throws.
TEST(NodePropertyLookup, ARowTheEngineGivesUpOnDoesNotMatch) {
  // The map orders its keys as text and `(` sorts before `a`, so the costly pattern comes ahead of
  // the one that fits. With the keys the other way round, a walk could find `a+c` first and never
  // try the costly one.
  const NodePropsMapping mapping(std::map<std::string, NodeProps>{
      {"(a+)+b", NodeProps{{"display", PropertyValue(std::string("nested"))}}},
      {"a+c", NodeProps{{"display", PropertyValue(std::string("plain"))}}},
  });
  // The nested repetition can divide 64 letters in an exponential number of ways, and with no `b`
  // at the end each of them fails. The second pattern matches the same text directly.
  const std::string subject = std::string(64, 'a') + "c";
  // A control on the subject itself: used directly, the engine must throw on it. Without that, the
  // check below could pass simply because the first pattern failed in the ordinary way.
  EXPECT_THROW(boost::regex_match(subject, boost::regex("(a+)+b")), std::runtime_error)
      << "the engine no longer gives up here; pick another subject";
  const auto row = mapping.match(subject);
  // Fatal, because the next line dereferences the iterator and the end iterator must not be
  // dereferenced.
  ASSERT_NE(row, mapping.end());
  EXPECT_EQ(row->first, "a+c");
}

// The tables come into being on first use; threads racing to that first use
// all see them complete.
TEST(NodePropertyLookup, ConcurrentFirstUseSeesCompleteTables) {
  std::vector<std::thread> threads;
  // One counter per thread, each written by its own thread alone, so no lock is needed. The
  // element type matters: `std::vector<bool>` packs its elements together, and neighbouring writes
  // would race.
  std::vector<int> good(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &good] {
      // Each thread builds its own managers, so what the threads share is the tables behind them.
      const NodePropertyManager m;
      const SweeperLikeManager sweeper;
      for (int i = 0; i < 50; ++i) {
        // The device number varies by thread but fits the same pattern, so every thread expects
        // the same answers. The four reads touch a node set, a numeric property, the sweeper's
        // signals and a signal list.
        const bool ok = m.getPropertyString("/dev" + std::to_string(t) + "/demods/2/sample", "display", "") ==
                            "Demodulator 3" &&
                        m.getPropertyDouble("/dev1/sigouts/1/amplitudes/7", "pMin", -1) == 0 &&
                        sweeper.getPropertyInt(dm + ".ThetaPwrBWNCal", "index", -1) == 45 &&
                        m.listSignals("/dev1/scopes/1/wave").size() == 8;
        // Adds 1 for a pass in which all four reads were right and 0 otherwise, so a complete run
        // ends at 50.
        good[t] += ok;
      }
    });
  // Joining comes before the counters are read. It makes the threads' writes visible here and
  // keeps `good`, which they hold by reference, alive while they run.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(good[t], 50) << "thread " << t;
}

}  // namespace
}  // namespace norvex
