/*
 * Builds the property sets that describe the sweeper's statistics and the zoom FFT's spectra, plus
 * one separate set for pllAdvisorProps. Constant tables hold what differs between signals; the
 * make functions turn each row into a NodeProps through PropsBuilder and collect the sets into
 * ordered lists of name and set. A sweeper name without a set of its own gets a copy of another
 * variant's set. The sweeper lists are then keyed by node pattern in one mapping. All results live
 * in a single Tables object, and the accessors at the end return references into it.
 */
#include "ModuleSignalProps.hpp"

#include "NodePropertyTable.hpp"
#include "PropsBuilder.hpp"

#include <boost/math/constants/constants.hpp>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace norvex {
namespace {

using detail::addRow;
using detail::devicePattern;
using detail::PropsBuilder;

// Used for phase limits, which the tables give in radians even in sweeper rows whose unit reads
// deg.
constexpr double pi = boost::math::constants::pi<double>();

// --- The sweeper's demodulator statistics -----------------------------------

enum Quantity { X, Y, R, Theta, Freq, AuxIn1, AuxIn2, quantityCount };
// Subscripted by Quantity, so the order must follow the enum. A missing entry would be a null
// pointer, from which std::string must not be built.
const char* const quantityNames[quantityCount] = {"X", "Y", "R", "Theta", "Freq", "AuxIn1", "AuxIn2"};

// In list order; the number of a variant also enters the index of its sets.
enum Variant { None, Rms, Pwr, BWN, RmsBWN, PwrBWN, Cal, RmsCal, PwrCal, BWNCal, RmsBWNCal, PwrBWNCal, variantCount };
// Subscripted by Variant and appended to the quantity name. None has the empty suffix, so its
// signals are plainly X, Y and so on.
const char* const variantSuffixes[variantCount] = {"",    "Rms",    "Pwr",    "BWN",    "RmsBWN",    "PwrBWN",
                                                   "Cal", "RmsCal", "PwrCal", "BWNCal", "RmsBWNCal", "PwrBWNCal"};

// The Cal variants with BWN need no test here: no row carries them, because sweeperRedirects sends
// all their names to other sets.
bool isBandwidthVariant(Variant v) { return v == BWN || v == RmsBWN || v == PwrBWN; }
// PwrBWNCal is absent because no row has it. Its names read a PwrCal set, where pwr is true, or
// for Theta the Cal set, where pwr is false.
bool isPowerVariant(Variant v) { return v == Pwr || v == PwrBWN || v == PwrCal; }

// The 53 sets of their own. Index, bw, pwr and unitScaling follow from the
// quantity and variant.
struct SweeperDemodRow {
  // Together with variant this is the key of the row. Its number is also the low part of the set's
  // index, so reordering Quantity changes the indices.
  Quantity quantity;
  Variant variant;
  // Shared between variants: X has "x" for None, BWN and Cal alike, so the variable alone does not
  // identify a set.
  const char* variable;
  const char* display;
  // Symbols and units contain HTML character references for signs outside ASCII, so they are meant
  // for output that interprets HTML.
  const char* symbol;
  const char* label;
  const char* unit;
  double pMin;
  double pMax;
  long calib;
};

// Rows are looked up by variant and quantity, so their order here does not decide the order of the
// list. A pair must appear only once: a second row with the same pair would be dropped when the
// sets are collected.
const SweeperDemodRow sweeperDemodRows[] = {
    {X, None, "x", "X", "Xavg", "Amplitude", "V", -2, 2, 2},
    {Y, None, "y", "Y", "Yavg", "Amplitude", "V", -2, 2, 3},
    {R, None, "r", "R", "Ravg", "Amplitude", "V", 1e-12, 2, 1},
    {Theta, None, "phase", "Phase", "&#920;avg", "Phase", "deg", -pi, pi, 4},
    {Freq, None, "frequency", "Osc Frequency", "favg", "Osc Frequency", "Hz", 0.001, 1e9, 1},
    {AuxIn1, None, "auxin0", "Aux In 1", "Uavg", "Aux In", "V", -10, 10, 1},
    {AuxIn2, None, "auxin1", "Aux In 2", "Uavg", "Aux In", "V", -10, 10, 1},

    {X, Rms, "xstddev", "Std Deviation X", "Xrms", "Std Deviation", "V", 1e-12, 2, 1},
    {Y, Rms, "ystddev", "Std Deviation Y", "Yrms", "Std Deviation", "V", 1e-12, 2, 1},
    {R, Rms, "rstddev", "Std Deviation R", "Rrms", "Std Deviation", "V", 1e-12, 2, 1},
    {Theta, Rms, "phasestddev", "Phase Noise", "&#920;rms", "Phase Noise", "deg", 1e-12, 1, 1},
    {Freq, Rms, "frequencystddev", "Osc Frequency Noise", "frms", "Osc Frequency Noise", "Hz", 1e-9, 1000, 1},
    {AuxIn1, Rms, "auxin0stddev", "Std Dev Aux In 1", "Urms", "Std Dev Aux In", "V", 1e-12, 10, 1},
    {AuxIn2, Rms, "auxin1stddev", "Std Dev Aux In 2", "Urms", "Std Dev Aux In", "V", 1e-12, 10, 1},

    {X, Pwr, "xpwr", "Power X", "X&#178;avg", "Power", "V&#178;", 1e-12, 4, 1},
    {Y, Pwr, "ypwr", "Power Y", "Y&#178;avg", "Power", "V&#178;", 1e-12, 4, 1},
    {R, Pwr, "rpwr", "Power R", "R&#178;avg", "Power", "V&#178;", 1e-12, 4, 1},
    {Theta, Pwr, "phasepwr", "Power Phase", "&#920;&#178;avg", "Power Phase", "deg&#178;", -pi, pi, 4},
    {Freq, Pwr, "frequencypwr", "Power Osc Frequency", "f&#178;avg", "Power Osc Frequency", "Hz&#178;", 0.001, 1e9, 1},
    {AuxIn1, Pwr, "auxin0pwr", "Pwr Aux In 1", "U&#178;avg", "Pwr Aux In", "V&#178;", 1e-12, 10, 1},
    {AuxIn2, Pwr, "auxin1pwr", "Pwr Aux In 2", "U&#178;avg", "Pwr Aux In", "V&#178;", 1e-12, 10, 1},

    {X, BWN, "x", "Ampl X 1Hz BW", "Xavg/sqrt(Hz)", "Ampl 1Hz BW", "V/&#8730;Hz", -2, 2, 1},
    {Y, BWN, "y", "Ampl Y 1Hz BW", "Yavg/sqrt(Hz)", "Ampl 1Hz BW", "V/&#8730;Hz", -2, 2, 1},
    {R, BWN, "r", "Ampl R 1Hz BW", "Ravg/sqrt(Hz)", "Ampl 1Hz BW", "V/&#8730;Hz", 1e-12, 2, 1},
    {Theta, BWN, "phase", "Phase 1Hz BW", "&#920;avg/sqrt(Hz)", "Phase 1Hz BW", "deg/&#8730;Hz", -pi, pi, 1},
    {X, RmsBWN, "xstddev", "X Noise 1Hz BW", "Xrms/sqrt(Hz)", "Noise 1Hz BW", "V/&#8730;Hz", 1e-12, 2, 1},
    {Y, RmsBWN, "ystddev", "Y Noise 1Hz BW", "Yrms/sqrt(Hz)", "Noise 1Hz BW", "V/&#8730;Hz", 1e-12, 2, 1},
    {R, RmsBWN, "rstddev", "R Noise 1Hz BW", "Rrms/sqrt(Hz)", "Noise 1Hz BW", "V/&#8730;Hz", 1e-12, 2, 1},
    {Theta, RmsBWN, "phasestddev", "Phase Noise 1Hz BW", "&#920;rms/sqrt(Hz)", "Phase Noise 1Hz BW", "deg/&#8730;Hz",
     1e-12, 1, 1},
    {X, PwrBWN, "xpwr", "Power X 1Hz BW", "X&#178;avg/Hz", "Power 1Hz BW", "V&#178;/Hz", -2, 2, 1},
    {Y, PwrBWN, "ypwr", "Power Y 1Hz BW", "Y&#178;avg/Hz", "Power 1Hz BW", "V&#178;/Hz", -2, 2, 1},
    {R, PwrBWN, "rpwr", "Power R 1Hz BW", "R&#178;avg/Hz", "Power 1Hz BW", "V&#178;/Hz", 1e-12, 2, 1},
    {Theta, PwrBWN, "phasepwr", "Power Phase 1Hz BW", "&#920;avg/Hz", "Power Phase 1Hz BW", "deg&#178;/Hz", 1e-12, 1,
     1},

    {X, Cal, "x", "Norm Amplitude X", "Xavg/Xref", "Norm Amplitude", "V/V", -2, 2, 2},
    {Y, Cal, "y", "Norm Amplitude Y", "Yavg/Yref", "Norm Amplitude", "V/V", -2, 2, 3},
    {R, Cal, "r", "Norm Amplitude R", "Ravg/Rref", "Norm Amplitude", "V/V", 1e-12, 2, 1},
    {Theta, Cal, "phase", "Norm Phase", "&#920;avg-&#920;ref", "Norm Phase", "deg", -pi, pi, 4},
    {Freq, Cal, "frequency", "Norm Osc Frequency", "favg/fref", "Norm Osc Frequency", "Hz/Hz", 0.001, 1e9, 1},
    {AuxIn1, Cal, "auxin0", "Norm Aux In 1", "Uavg/Uref", "Norm Aux In", "V/V", -10, 10, 1},
    {AuxIn2, Cal, "auxin1", "Norm Aux In 2", "Uavg/Uref", "Norm Aux In", "V/V", -10, 10, 1},
    {X, RmsCal, "xstddev", "Norm Std Dev X", "Xrms/Xrmsref", "Norm Std Dev", "V/V", 1e-12, 2, 1},
    {Y, RmsCal, "ystddev", "Norm Std Dev Y", "Yrms/Yrmsref", "Norm Std Dev", "V/V", 1e-12, 2, 1},
    {R, RmsCal, "rstddev", "Norm Std Dev R", "Rrms/Rrmsref", "Norm Std Dev", "V/V", 1e-12, 2, 1},
    {Theta, RmsCal, "phasestddev", "Norm Phase Noise", "&#920;rms/&#920;rmsref", "Norm Phase Noise", "deg/deg", 1e-12,
     1, 1},
    {Freq, RmsCal, "frequencystddev", "Norm Osc Freq Noise", "frms/frmsref", "Norm Osc Freq Noise", "Hz/Hz", 1e-9, 1000,
     1},
    {AuxIn1, RmsCal, "auxin0stddev", "Norm Std Dev Aux In 1", "Urms/Urmsref", "Norm Std Dev Aux In", "V/V", 1e-12, 10,
     1},
    {AuxIn2, RmsCal, "auxin1stddev", "Norm Std Dev Aux In 2", "Urms/Urmsref", "Norm Std Dev Aux In", "V/V", 1e-12, 10,
     1},
    {X, PwrCal, "xpwr", "Norm Power X", "X&#178;avg/X&#178;ref", "Norm Power", "V&#178;/V&#178;", 1e-12, 4, 1},
    {Y, PwrCal, "ypwr", "Norm Power Y", "Y&#178;avg/Y&#178;ref", "Norm Power", "V&#178;/V&#178;", 1e-12, 4, 1},
    {R, PwrCal, "rpwr", "Norm Power R", "R&#178;avg/R&#178;ref", "Norm Power", "V&#178;/V&#178;", 1e-12, 4, 1},
    {Freq, PwrCal, "frequencypwr", "Norm Pwr Osc Frequency", "f&#178;avg/f&#178;ref", "Norm Pwr Osc Frequency",
     "Hz&#178;/Hz&#178;", 0.001, 1e9, 1},
    {AuxIn1, PwrCal, "auxin0pwr", "Norm Pwr Aux In 1", "U&#178;avg/U&#178;ref", "Norm Pwr Aux In", "V&#178;/V&#178;",
     1e-12, 10, 1},
    {AuxIn2, PwrCal, "auxin1pwr", "Norm Pwr Aux In 2", "U&#178;avg/U&#178;ref", "Norm Pwr Aux In", "V&#178;/V&#178;",
     1e-12, 10, 1},
};

// The 31 names that read the set of another variant of their quantity.
struct SweeperRedirect {
  // A redirect is consulted before any set is looked up, so a pair named here would hide a row of
  // its own in sweeperDemodRows.
  Variant variant;
  std::vector<Quantity> quantities;
  // Must have a row for each of the quantities, because a redirect is followed for one step only.
  Variant reads;
};

// Theta has no PwrCal row, so both its PwrCal and its PwrBWNCal name go straight to Cal. Sending
// PwrBWNCal to PwrCal for Theta, as for the other quantities, would find no set and make the build
// throw.
const SweeperRedirect sweeperRedirects[] = {
    {BWN, {Freq, AuxIn1, AuxIn2}, None},
    {RmsBWN, {Freq, AuxIn1, AuxIn2}, Rms},
    {PwrBWN, {Freq, AuxIn1, AuxIn2}, Pwr},
    {PwrCal, {Theta}, Cal},
    {BWNCal, {X, Y, R, Theta, Freq, AuxIn1, AuxIn2}, Cal},
    {RmsBWNCal, {X, Y, R, Theta, Freq, AuxIn1, AuxIn2}, RmsCal},
    {PwrBWNCal, {X, Y, R, Freq, AuxIn1, AuxIn2}, PwrCal},
    {PwrBWNCal, {Theta}, Cal},
};

// Fills in what the row leaves out. The index counts seven quantities per variant: R with Rms
// gives 7 * 1 + 2 = 9, and X with BWN gives 7 * 3 + 0 = 21. The 7 has to stay equal to
// quantityCount, or indices of different sets would collide or leave gaps.
NodeProps makeSweeperDemodSet(const SweeperDemodRow& row) {
  return PropsBuilder()
      .index(7L * row.variant + row.quantity)
      .variable(row.variable)
      .bw(isBandwidthVariant(row.variant))
      .pwr(isPowerVariant(row.variant))
      .display(row.display)
      .symbol(row.symbol)
      .label(row.label)
      .unit(row.unit)
      .pMin(row.pMin)
      .pMax(row.pMax)
      .unitScaling(row.quantity == Theta ? Rad2Deg_c : 1.0)
      .calib(row.calib)
      .build();
}

// Returns the variant whose set the name uses: Freq with BWN gives None, while X with BWN is in no
// redirect and gives BWN back.
Variant readsVariant(Quantity quantity, Variant variant) {
  for (const auto& redirect : sweeperRedirects)
    if (redirect.variant == variant)
      for (Quantity q : redirect.quantities)
        if (q == quantity) return redirect.reads;
  // No redirect names this pair, so it must have a row of its own.
  return variant;
}

// Produces all 84 names, 7 quantities times 12 variants, from 53 sets of their own and 31
// redirected ones. The sets are collected first because a redirect may point to any of them.
SignalProps makeSweeperDemodSignalProps() {
  // Only a lookup for this build; the list takes copies and the map is dropped on return.
  std::map<std::pair<int, int>, NodeProps> sets;  // by (variant, quantity)
  for (const auto& row : sweeperDemodRows)
    sets.emplace(std::make_pair(row.variant, row.quantity), makeSweeperDemodSet(row));

  SignalProps list;
  // Variants are the outer loop, so the list runs X to AuxIn2 without suffix, then XRms to
  // AuxIn2Rms, and so on.
  for (int v = 0; v < variantCount; ++v) {
    for (int q = 0; q < quantityCount; ++q) {
      const std::string name = std::string(quantityNames[q]) + variantSuffixes[v];
      // A redirected name gets the found set unchanged, its index included: FreqBWN carries index
      // 4 of Freq, not 7 * 3 + 4 = 25. A pair with neither row nor redirect stops the build with
      // the name in the message, so a gap in the tables shows on first use.
      const auto set = sets.find({readsVariant(Quantity(q), Variant(v)), q});
      if (set == sets.end())
        VQ_THROW(VQInternalException("Node property table: no set for sweeper signal " + name + "."));
      list.emplace_back(name, set->second);
    }
  }
  return list;
}

// --- The sweeper's boxcar, PID and arithmetic-unit statistics --------------

// The eight variants with sets of their own, in list order.
enum class FamilyVariant { rms, pwr, bwn, rmsBwn, pwrBwn, cal, rmsCal, pwrCal };
// The numeric values are subscripts into FamilyRow::variables, so both orders must change
// together.
enum class Statistic { mean, deviation, power };  // selects the variable

struct FamilyVariantRow {
  // The key under which familyRedirects finds the finished set again.
  FamilyVariant variant;
  // The whole signal name in a family's list, such as "Rms": no quantity stands in front of it,
  // unlike in the demodulator list.
  const char* suffix;
  const char* display;  // nullptr: the family's own
  const char* symbol;
  const char* labelPrefix;
  Statistic statistic;
  // 0 is the plain unit, 1 the power unit, 2 the normalised unit and 3 the normalised power unit.
  // For the boxcar, column 2 is "V/V".
  int unitColumn;  // into FamilyRow::units
  bool pwr;
  // Chooses between the family's two calib values.
  bool normalised;
};

// The order here is the order of the names in each family's list. There is no row for a plain
// signal without suffix.
const FamilyVariantRow familyVariantRows[] = {
    {FamilyVariant::rms, "Rms", "Std Deviation", "Urms", "Std Dev ", Statistic::deviation, 0, false, false},
    {FamilyVariant::pwr, "Pwr", "Power", "U&#178;avg", "Pwr ", Statistic::power, 1, true, false},
    {FamilyVariant::bwn, "BWN", nullptr, "Amplitude", "", Statistic::mean, 0, false, false},
    {FamilyVariant::rmsBwn, "RmsBWN", "Std Deviation", "Urms", "Std Dev ", Statistic::deviation, 0, false, false},
    {FamilyVariant::pwrBwn, "PwrBWN", "Power", "U&#178;avg", "Pwr ", Statistic::power, 1, true, false},
    {FamilyVariant::cal, "Cal", "Norm Amplitude", "Uavg/Uref", "Norm ", Statistic::mean, 2, false, true},
    {FamilyVariant::rmsCal, "RmsCal", "Norm Std Deviation", "Urms/Urmsref", "Norm Std Dev ", Statistic::deviation, 2,
     false, true},
    {FamilyVariant::pwrCal, "PwrCal", "Norm Power", "U&#178;avg/U&#178;ref", "Norm Pwr ", Statistic::power, 3, true,
     true},
};

// The three names of the list that read the set without BWN.
const std::pair<const char*, FamilyVariant> familyRedirects[] = {
    {"BWNCal", FamilyVariant::cal},
    {"RmsBWNCal", FamilyVariant::rmsCal},
    {"PwrBWNCal", FamilyVariant::pwrCal},
};

// What differs between the node families. Each of them is combined with every FamilyVariantRow.
struct FamilyRow {
  const char* pattern;    // after the device part
  // With the prefix "Norm Std Dev " the stem "Boxcar" gives "Norm Std Dev Boxcar". The prefixes
  // bring their own trailing space.
  const char* labelStem;  // the label is a variant prefix and this
  const char* group;      // nullptr: no group column
  // Stands in where the variant has no display text, which is the case for BWN alone.
  const char* bwnDisplay;
  // In the order mean, deviation, power. A family may repeat one variable, and then the statistic
  // makes no difference to what is read.
  const char* variables[3];  // by Statistic
  const char* units[4];      // by FamilyVariantRow::unitColumn
  // The two differ for the aucarts and aupolars rows: 0 for their five plain variants and 1 for
  // the three Cal ones.
  long calib;                // of the variants that do not normalise
  long normalisedCalib;
};

const FamilyRow familyRows[] = {
    {"boxcars/[0-9]+/sample",
     "Boxcar",
     nullptr,
     "Amplitude",
     {"value", "stddev", "pwr"},
     {"V", "V&#178;", "V/V", "V&#178;/V&#178;"},
     1,
     1},
    {"pids/[0-9]+/stream/error", "Pid Error", "PID In", "Error", {"value", "stddev", "pwr"}, {"", "", "", ""}, 1, 1},
    {"pids/[0-9]+/stream/shift", "Pid Shift", "PID Out", "Shift", {"value", "stddev", "pwr"}, {"", "", "", ""}, 1, 1},
    {"pids/[0-9]+/stream/value", "Pid Value", "PID Out", "Value", {"value", "value", "value"}, {"", "", "", ""}, 1, 1},
    {"aucarts/[0-9]+/sample",
     "AU Cartesian",
     nullptr,
     "Amplitude",
     {"value", "value", "value"},
     {"", "", "", ""},
     0,
     1},
    {"aupolars/[0-9]+/sample", "AU Polar", nullptr, "Amplitude", {"value", "value", "value"}, {"", "", "", ""}, 0, 1},
};

// Combines one family with one variant. For the boxcar and RmsCal the statistic picks "stddev",
// column 2 picks "V/V" and the calib is normalisedCalib. Index 0, the limits -2 to 2 and bw false
// are the same for all, also for the variants with BWN in their name.
NodeProps makeFamilySet(const FamilyRow& family, const FamilyVariantRow& variant) {
  PropsBuilder props;
  props.index(0)
      .variable(family.variables[static_cast<int>(variant.statistic)])
      .bw(false)
      .pwr(variant.pwr)
      .display(variant.display ? variant.display : family.bwnDisplay)
      .symbol(variant.symbol)
      .label(std::string(variant.labelPrefix) + family.labelStem)
      .unit(family.units[variant.unitColumn])
      .pMin(-2)
      .pMax(2)
      .unitScaling(1)
      .calib(variant.normalised ? family.normalisedCalib : family.calib);
  // A null group must not reach the builder, so the call is left out for families without one.
  if (family.group) props.group(family.group);
  return props.build();
}

// Gives eleven names per family: the eight variants in table order, then the three redirected
// ones.
SignalProps makeFamilySignalProps(const FamilyRow& family) {
  std::map<FamilyVariant, NodeProps> sets;
  SignalProps list;
  for (const auto& variant : familyVariantRows) {
    NodeProps set = makeFamilySet(family, variant);
    // Copies the set before the next statement moves it into the list. In the other order the map
    // would keep a moved-from set.
    sets.emplace(variant.variant, set);
    list.emplace_back(variant.suffix, std::move(set));
  }
  // Runs after the loop because at() throws std::out_of_range if the target variant has not been
  // stored yet.
  for (const auto& redirect : familyRedirects) list.emplace_back(redirect.first, sets.at(redirect.second));
  return list;
}

// --- The zoom FFT's spectra -------------------------------------------------

struct ZoomFFTRow {
  // Strings rather than pointers in this row, since some texts are joined at run time from the two
  // FFT expressions.
  std::string name;
  bool bw;
  bool pwr;
  std::string display;  // also the label
  std::string symbol;
  const char* unit;
  double pMin;
  double pMax;
};

// Five spectra (XY, R, Theta, Freq, df) in four forms: plain, BWN, Pwr and PwrBWN, 20 rows in all.
// The parameters supply the text of the df rows, so it agrees with what FFTofF and FFTofFpwr
// return. Phases are in rad here, not in deg as for the sweeper.
std::vector<ZoomFFTRow> zoomFFTRows(const std::string& fftOfF, const std::string& fftOfFpwr) {
  return {
      {"zoomFFTXY", false, false, "FFT(X+iY)", "FFT(X+iY)", "V", 1e-12, 2},
      {"zoomFFTR", false, false, "FFT(R)", "FFT(R)", "V", 1e-12, 0.001},
      {"zoomFFTTheta", false, false, "FFT(&#920;)", "FFT(&#920;)", "rad", 1e-6, pi},
      {"zoomFFTFreq", false, false, "FFT(f)", "FFT(f)", "Hz", 1e-6, 1},
      {"zoomFFTdf", false, false, fftOfF, fftOfF, "Hz", 1e-6, 100},
      {"zoomFFTBWNXY", true, false, "Spectral Density FFT(X+iY)", "FFT(X+iY)/sqrt(Hz)", "V/&#8730;Hz", 1e-12, 2},
      {"zoomFFTBWNR", true, false, "Spectral Density FFT(R)", "FFT(R)/sqrt(Hz)", "V/&#8730;Hz", 1e-12, 0.001},
      {"zoomFFTBWNTheta", true, false, "Spectral Density FFT(&#920;)", "FFT(&#920;)/sqrt(Hz)", "rad/&#8730;Hz", 1e-6,
       pi},
      {"zoomFFTBWNFreq", true, false, "Spectral Density FFT(f)", "FFT(f)/sqrt(Hz)", "Hz/&#8730;Hz", 1e-6, 1},
      {"zoomFFTBWNdf", true, false, "Spectral Density " + fftOfF, fftOfF + "/sqrt(Hz)", "Hz/&#8730;Hz", 1e-6, 1000},
      {"zoomFFTPwrXY", false, true, "Power FFT(X+iY)", "FFT(X+iY)&#178;", "V&#178;", 1e-24, 2},
      {"zoomFFTPwrR", false, true, "Power FFT(R)", "FFT(R)&#178;", "V&#178;", 1e-24, 0.001},
      {"zoomFFTPwrTheta", false, true, "Power FFT(&#920;)", "FFT(&#920;)", "rad&#178;", 1e-6, pi},
      {"zoomFFTPwrFreq", false, true, "Power FFT(f)", "FFT(f)&#178;", "Hz&#178;", 1e-6, 1},
      {"zoomFFTPwrdf", false, true, "Power " + fftOfF, fftOfFpwr, "Hz&#178;", 1e-6, 1000},
      {"zoomFFTPwrBWNXY", true, true, "Power Spectral Density FFT(X+iY)", "FFT(X+iY)&#178;/Hz", "V&#178;/Hz", 1e-24, 2},
      {"zoomFFTPwrBWNR", true, true, "Power Spectral Density FFT(R)", "FFT(R)&#178;/Hz", "V&#178;/Hz", 1e-24, 0.001},
      {"zoomFFTPwrBWNTheta", true, true, "Power Spectral Density FFT(&#920;)", "FFT(&#920;)/Hz", "rad&#178;/Hz", 1e-6,
       pi},
      {"zoomFFTPwrBWNFreq", true, true, "Power Spectral Density FFT(f)", "FFT(f)&#178;/Hz", "Hz&#178;/Hz", 1e-6, 1},
      {"zoomFFTPwrBWNdf", true, true, "Power Spectral Density " + fftOfF, fftOfFpwr + "/Hz", "Hz&#178;/Hz", 1e-6, 1000},
  };
}

// The rows share index 2, variable "r" and calib 0, so sets differ only in bw, pwr, texts, unit
// and limits. The list keeps the row order.
SignalProps makeZoomFFTSignalProps(const std::string& fftOfF, const std::string& fftOfFpwr) {
  SignalProps list;
  for (const auto& row : zoomFFTRows(fftOfF, fftOfFpwr))
    list.emplace_back(row.name, PropsBuilder()
                                    .index(2)
                                    .variable("r")
                                    .bw(row.bw)
                                    .pwr(row.pwr)
                                    .display(row.display)
                                    .symbol(row.symbol)
                                    .label(row.display)
                                    .unit(row.unit)
                                    .pMin(row.pMin)
                                    .pMax(row.pMax)
                                    .unitScaling(1)
                                    .calib(0)
                                    .build());
  return list;
}

// A single set that belongs to no list and no mapping; it is reached through its own accessor.
NodeProps makePllAdvisorProps() {
  return PropsBuilder()
      .index(0)
      .variable("r")
      .bw(false)
      .pwr(false)
      .display("Amplitude")
      .symbol("R")
      .label("Amplitude")
      .unit("V")
      .pMin(0)
      .pMax(2)
      .unitScaling(1)
      .calib(0)
      .build();
}

// Everything is built in one go on first use; lists and the mapping copy sets.
struct Tables {
  // Members are initialised in the order of their declaration, and some read earlier ones, so this
  // order is part of the code's correctness.
  const NodeProps pllAdvisorProps = makePllAdvisorProps();
  const SignalProps sweeperDemodSignalProps = makeSweeperDemodSignalProps();
  // Must follow sweeperDemodSignalProps, which makeSweeperMapping reads while this object is still
  // being constructed.
  const NodeSigPropsMapping sweeperMapping{makeSweeperMapping()};
  const std::string fftOfF = "FFT(d&#920;/dt)/(2&#960;)";
  const std::string fftOfFpwr = "FFT(d&#920;/dt)&#178;/(2&#960;)&#178;";
  // Must follow both strings above, which it takes as arguments.
  const SignalProps zoomFFTSignalProps = makeZoomFFTSignalProps(fftOfF, fftOfFpwr);

  // Puts the demodulator list and one list for each family under their node patterns, seven rows
  // in total.
  std::map<std::string, SignalProps> makeSweeperMapping() const {
    std::map<std::string, SignalProps> rows;
    addRow(rows, devicePattern("demods/[0-9]+/sample"), sweeperDemodSignalProps);
    for (const auto& family : familyRows) addRow(rows, devicePattern(family.pattern), makeFamilySignalProps(family));
    return rows;
  }
};

// A function-local static is built by the first caller, and concurrent first callers wait for it.
// If building throws, nothing is kept and the next call tries again.
const Tables& tables() {
  static const Tables built;
  return built;
}

}  // namespace

// This and the accessors below return references to constant data that lives until the program
// ends, so callers may hold on to them. Whichever is called first builds all the tables.
const NodeSigPropsMapping& sweeperNodeSigPropsMapping() { return tables().sweeperMapping; }
const SignalProps& sweeperDemodSignalProps() { return tables().sweeperDemodSignalProps; }
const SignalProps& zoomFFTSignalProps() { return tables().zoomFFTSignalProps; }
const std::string& FFTofF() { return tables().fftOfF; }
const std::string& FFTofFpwr() { return tables().fftOfFpwr; }
const NodeProps& pllAdvisorProps() { return tables().pllAdvisorProps; }

}  // namespace norvex
