// Signal labels: the label of a shown signal from the property table, the
// two orders of signal pairs, group ids, and the exchange of a label's unit.

#include "NodePropertyManager.hpp"
#include "PathSignalPair.hpp"
#include "SignalGroup.hpp"

#include <gtest/gtest.h>

#include <map>

namespace norvex {
namespace test {
namespace {

// A property table holding only "display" and "signal" texts.
class Properties : public NodePropertyManagerBase {
public:
  // Keyed by node path and property name. A signal's own text is stored under "path.signal", for
  // example "/dev1/demods/0/sample.r".
  std::map<std::pair<std::string, std::string>, std::string> texts;
  std::vector<std::string> listSignals(const std::string&) const override { return {}; }
  long getPropertyInt(const std::string&, const std::string&, long d) const override { return d; }
  double getPropertyDouble(const std::string&, const std::string&, double d) const override { return d; }
  bool getPropertyBool(const std::string&, const std::string&, bool d) const override { return d; }
  std::string getPropertyString(const std::string& path, const std::string& property,
                                const std::string& d) const override {
    // A text that is not in the table yields the caller's default, so the label test also sees
    // which fallback getSignalLabel() asks for.
    const auto it = texts.find({path, property});
    return it == texts.end() ? d : it->second;
  }
};

TEST(SignalLabels, LabelFromTheNodeAndItsSignal) {
  Properties p;
  p.texts[{"/dev1/demods/0/sample", "display"}] = "Demod 1";
  p.texts[{"/dev1/demods/0/sample.r", "display"}] = "R";
  p.texts[{"/dev1/auxins/0/sample", "display"}] = "Aux In 1";
  p.texts[{"/dev1/auxins/0/sample", "signal"}] = "Ch 1";
  struct Case {
    PathSignalPair pair;
    const char* label;
  };
  // A label is the node's "display" text, a space and the signal's text. A named signal takes the
  // "display" of "path.signal"; a pair without a signal takes the "signal" property of the node
  // itself. Each half falls back to "unknown" on its own, as the second and the last row show.
  const Case cases[] = {
      {{"/dev1/demods/0/sample", "r"}, "Demod 1 R"},
      {{"/dev1/demods/0/sample", "x"}, "Demod 1 unknown"},
      {{"/dev1/auxins/0/sample", ""}, "Aux In 1 Ch 1"},
      {{"/dev1/nothing", ""}, "unknown unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(getSignalLabel(p, c.pair), c.label) << c.pair.toString();
}

TEST(SignalLabels, PairOrdersAndEquality) {
  const PathSignalPair aBc("a", "bc"), abC("ab", "c"), ab("ab", "");
  // Joined texts decide the list order: a+bc and ab+c are equivalent.
  EXPECT_FALSE(PathSignalPairSortCriteria(aBc, abC));
  // Neither sorts before the other since both join to "abc", yet they are not equal. Code that
  // takes equivalence in this order for equality would merge two different signals.
  EXPECT_FALSE(PathSignalPairSortCriteria(abC, aBc));
  EXPECT_FALSE(aBc == abC);
  EXPECT_TRUE(PathSignalPairSortCriteria(ab, abC));
  // Bytes count unsigned: a high byte sorts after ASCII.
  EXPECT_TRUE(PathSignalPairSortCriteria(PathSignalPair("z", ""), PathSignalPair("\xC3\xA9", "")));
  // Group members order by path, then signal.
  EXPECT_TRUE(PathSignalPairMemberLess()(aBc, abC));
  // Label and active flag take no part in equality: a pair is identified by path and signal alone.
  PathSignalPair labelled("ab", "c");
  labelled.label = "other";
  labelled.active = false;
  EXPECT_TRUE(labelled == abC);

  struct Split {
    const char* text;
    const char* path;
    const char* signal;
  };
  // The text is cut at the first dot and the signal ends at the second, so "/dev1/x.y.z" gives
  // "/dev1/x" and "y", and the "z" is dropped. Without a dot the whole text is the path.
  for (const Split& s :
       {Split{"/dev1/demods/0/sample.r", "/dev1/demods/0/sample", "r"}, Split{"/dev1/x.y.z", "/dev1/x", "y"},
        Split{"/dev1/aux", "/dev1/aux", ""}, Split{"", "", ""}}) {
    const PathSignalPair pair(s.text);
    EXPECT_EQ(pair.path, s.path);
    EXPECT_EQ(pair.signal, s.signal);
    EXPECT_TRUE(pair.active);
  }
}

TEST(SignalLabels, GroupIdsComeOnceFromOneCount) {
  SignalGroup first, second;
  // The count is shared by all groups of the process, so other tests may have advanced it. Reading
  // it here and expecting the following numbers keeps the test independent of the order in which
  // tests run.
  const std::uint64_t next = SignalGroup::getNextGroupIdIndex() + 1;
  EXPECT_EQ(first.getGroupId("p1"), "p1g" + std::to_string(next));
  // The page prefix is fixed by the first call too: asking for "p9" later still gives the id made
  // for "p1".
  EXPECT_EQ(first.getGroupId("p9"), "p1g" + std::to_string(next)) << "kept once made";
  EXPECT_EQ(second.getGroupId("p2"), "p2g" + std::to_string(next + 1));
}

TEST(SignalLabels, UnitRewriting) {
  struct Case {
    const char* label;
    const char* oldUnit;
    const char* newUnit;
    const char* result;
  };
  // Trailing "[n]" marks are removed, then "(old unit)" is replaced wherever it stands; if it is
  // not found, the new unit is appended in parentheses. So "Demod R (A)" keeps its foreign unit
  // and gains " (mV)". Marks inside the label stay, and brackets belonging to the unit, as in
  // "(V[2])", are no mark. The "V^2" rows show the old unit matched literally: "(VV2)" is not
  // taken for it.
  const Case cases[] = {
      {"Demod R (V) [1]", "V", "mV", "Demod R (mV)"},
      {"Demod R  (V)", "V", "mV", "Demod R (mV)"},
      {"Demod R [1] [2]", "V", "mV", "Demod R (mV)"},
      {"Demod R (A)", "V", "mV", "Demod R (A) (mV)"},
      {"Power (V^2) [3]", "V^2", "W", "Power (W)"},
      {"Power (VV2)", "V^2", "W", "Power (VV2) (W)"},
      {"Demod [1] R (V)", "V", "mV", "Demod [1] R (mV)"},
      {"X (V) phase", "V", "mV", "X (mV) phase"},
      {"X (V[2])", "V[2]", "mV", "X (mV)"},
      // Texts from settings files: pattern and format characters are text.
      {"a (\\E.*) b", "\\E.*", "$1&", "a ($1&) b"},
      {"a (.*)", "\\E.*", "V", "a (.*) (V)"},
      {"</svg> (');) x", "');", "<b>", "</svg> (<b>) x"},
      {"", "V", "mV", " (mV)"},
  };
  for (const Case& c : cases) EXPECT_EQ(replaceUnitInLabel(c.label, c.oldUnit, c.newUnit), c.result) << c.label;
}

}  // namespace
}  // namespace test
}  // namespace norvex
