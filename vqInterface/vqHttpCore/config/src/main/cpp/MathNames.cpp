#include "MathNames.hpp"

namespace norvex {

const char* const kSuffixValue = "/value";
const char* const kSuffixRawValue = "/rawvalue";
const char* const kSuffixUnit = "/unit";
const char* const kSuffixRawUnit = "/rawunit";
const char* const kSuffixNodeAlias = "/nodealias";
const char* const kRaisedUnitPattern = "(&#178;|&#179;|\\^)";

const std::vector<std::string>& mathPaths() {
  static const std::vector<std::string> paths{"/math/cursorloc", "/math/wave",       "/math/hist",
                                              "/math/peak",      "/math/cursorarea", "/math/tracking"};
  return paths;
}

const std::map<std::string, std::vector<MathProp>>& mathProps() {
  static const std::map<std::string, std::vector<MathProp>> props{
      {"/math/cursorloc",
       {{"vert/0", "X1", "Position of cursor X1"},
        {"vert/1", "X2", "Position of cursor X2"},
        {"vert/delta", "X2 - X1", "Difference between vertical cursors X2 and X1"},
        {"horiz/0", "Y1", "Position of cursor Y1"},
        {"horiz/1", "Y2", "Position of cursor Y2"},
        {"horiz/delta", "Y2 - Y1", "Difference between horizontal cursors Y2 and Y1"},
        {"horiz/ratio", "Y2 / Y1", "Ratio between horizontal cursors Y2 and Y1"}}},
      {"/math/wave",
       {{"min", "Min", "Minimum of displayed wave"},
        {"max", "Max", "Maximum of displayed wave"},
        {"avg", "Avg", "Average of displayed wave"},
        {"std", "Std", "Standard Deviation of displayed wave (unbiased)"},
        {"int", "Int", "Integral of displayed wave"},
        {"count", "Count", "Number of points of displayed wave"},
        {"thd", "THD", "Total harmonic distortion of displayed wave"}}},
      {"/math/hist",
       {{"count", "Count", "Number of points of histogram"},
        {"avg", "Avg", "Average of histogram"},
        {"std", "Std", "Standard Deviation of histogram (unbiased)"}}},
      {"/math/peak",
       {{"pos/0", "Pos 1", "Peak 1 position"},
        {"pos/1", "Pos 2", "Peak 2 position"},
        {"pos/2", "Pos 3", "Peak 3 position"},
        {"pos/3", "Pos 4", "Peak 4 position"},
        {"pos/4", "Pos 5", "Peak 5 position"},
        {"height/0", "Level 1", "Peak 1 height"},
        {"height/1", "Level 2", "Peak 2 height"},
        {"height/2", "Level 3", "Peak 3 height"},
        {"height/3", "Level 4", "Peak 4 height"},
        {"height/4", "Level 5", "Peak 5 height"}}},
      {"/math/cursorarea",
       {{"min", "Min", "Cursor Area Minimum"},
        {"max", "Max", "Cursor Area Maximum"},
        {"avg", "Avg", "Cursor Area Average"},
        {"std", "Std", "Cursor Area Standard Deviation (unbiased)"},
        {"int", "Int", "Cursor Area Integral"},
        {"count", "Count", "Cursor Area number of points"},
        {"thd", "THD", "Total harmonic distortion of wave between the vertical cursors"}}},
      {"/math/tracking",
       {{"vcursor/0", "Y(X1)", "Wave value at cursor X1"},
        {"vcursor/1", "Y(X2)", "Wave value at cursor X2"},
        {"vcursor/ratio", "ratioY", "Ratio between wave values at cursors X2 and X1"},
        {"vcursor/delta", "deltaY", "Difference between wave values at cursors X2 and X1"}}},
  };
  return props;
}

const std::vector<std::string>& capabilityNames() {
  static const std::vector<std::string> names{"fulldemod",   "iochannel",   "extrefchannel", "moddemod", "extrefdemod",
                                              "oscselect",   "adcselect",   "IP",            "DIFFOUT",  "sigoutdemod"};
  return names;
}

}  // namespace norvex
