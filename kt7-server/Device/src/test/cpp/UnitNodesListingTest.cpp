// The nodes of one aux input, aux output, DIO and demodulator as a client
// lists them: sort position, node type, every property and the entries of
// each value list.

#include "DeviceTestSupport.hpp"
#include "KT7DeviceFixture.hpp"

#include <gmock/gmock.h>

#include <string>

namespace norvex {
namespace test {
namespace {

using ::testing::IsEmpty;

// A node's value list as "name=value" entries, "|" between them; an entry
// with a description says so.
std::string entriesOf(const TreeNode& node) {
  const auto found = node.properties.find("values");
  // A node without a list gives an empty text, so the comparison in the test fails with the node's
  // path instead of reading past the end of the map.
  if (found == node.properties.end()) return "";
  // The type has to be the stored one exactly: std::get throws when the property holds anything
  // else, a plain integer for example.
  const auto& list = std::get<TreeNode::PropertyEnum<long long>>(found->second);
  std::string out;
  for (std::int64_t i = 0; i < list.count; ++i) {
    const TreeNode::EnumEntry& e = list.entries[i];
    // The separator goes in front of every entry but the first, so the text never ends in "|".
    if (!out.empty()) out += "|";
    out += e.name + "=" + std::to_string(e.value);
    // None of the expected lists below has text in brackets, so they also state that no entry
    // carries a description.
    if (!e.description.empty()) out += " (" + e.description + ")";
  }
  return out;
}

// Builds the whole tree of an instrument with one aux input, aux output, DIO and demodulator and
// two oscillators, so unit 0 of each group can stand for its kind.
class UnitNodesListingTest : public KT7DeviceFixture {
protected:
  void SetUp() override {
    SimKT7Instrument setup;
    setup.spontaneousMs = 0;
    setup.auxIns = 1;
    setup.auxOuts = 1;
    setup.dios = 1;
    setup.oscs = 2;
    setup.demods = 1;
    // The counts must be set before this call, since the instrument is opened with them and
    // startAndBuild then builds the tree that the test reads.
    open(setup);
    startAndBuild();
  }
};

TEST_F(UnitNodesListingTest, EveryNodeAsAClientListsIt) {
  // Paths are relative to the prefix passed with the table, so "0/SAMPLE" here is AUXINS/0/SAMPLE.
  // The first number restarts at 1 below each parent, while the second is the type code, which
  // runs on from node to node. "values=e:7" gives only the number of entries in a value list.
  const DocumentedNode auxIns[] = {
      {"0", 1, 174, "short=s:Node for an aux in."},
      {"0/AVERAGING", 1, 175,
       "default=i:256|from=i:1|read=s:integer|setting=b:1|short=s:Averaging of the samples.|to=i:32768|write=s:"
       "integer"},
      {"0/SAMPLE", 2, 176, "read=s:auxinsample|short=s:Aux in samples.|stream=s:auxinsample"},
  };
  // VALUE has no write property and no setting mark: a client can read it but not set it. Bounds
  // are typed like the node, so -10 is written "d:-10" here and would be "i:-10" on an integer
  // node.
  const DocumentedNode auxOuts[] = {
      {"0", 1, 178, "short=s:Nodes of an Auxiliary output."},
      {"0/VALUE", 1, 179, "from=d:-10|precision=i:3|read=s:double|short=s:Output value.|to=d:10|unit=s:V"},
      {"0/OUTPUTSELECT", 2, 180,
       "read=s:integer|setting=b:1|short=s:Signal to be given out.|values=e:7|write=s:integer"},
      {"0/DEMODSELECT", 3, 181,
       "default=i:0|read=s:integer|setting=b:1|short=s:Source demodulator.|unit=s:Index|write=s:integer"},
      {"0/SCALE", 4, 182,
       "precision=i:2|read=s:double|setting=b:1|short=s:Scaling of the signal which is given out.|write=s:double"},
      {"0/OFFSET", 5, 183,
       "default=d:0|detailed=s:The offset value is applied after scaling.|from=d:-2560|precision=i:3|read=s:double|"
       "setting=b:1|short=s:Value to be added to the output.|to=d:2560|unit=s:V|write=s:double"},
  };
  // DRIVE has both a range and a list, and they have to agree: 0 to 3 and four entries. EXTCLK has
  // a list without a range, and the two SYNCSELECT nodes a range without a list.
  const DocumentedNode dios[] = {
      {"0", 1, 165, "short=s:Nodes of a DIO."},
      {"0/EXTCLK", 1, 166,
       "default=i:0|detailed=s:The external clock needs to be applied to the DIO connector when this node is set to "
       "1.|read=s:integer|setting=b:1|short=s:Selects whether an external clock source should be used.|unit=s:"
       "Boolean|values=e:2|write=s:integer"},
      {"0/DECIMATION", 2, 167,
       "default=i:256|from=i:0|read=s:integer|setting=b:1|short=s:Decimation for the sample rate of the DIO.|to=i:"
       "65535|write=s:integer"},
      {"0/DRIVE", 3, 168,
       "default=i:0|from=i:0|read=s:integer|setting=b:1|short=s:Selects if the outputs should be driven.|to=i:3|"
       "values=e:4|write=s:integer"},
      {"0/OUTPUT", 4, 169,
       "default=i:0|from=i:0|read=s:integer|setting=b:1|short=s:Bits to output.|to=i:65535|write=s:integer"},
      {"0/SYNCSELECT0", 5, 170,
       "default=i:8|from=i:0|read=s:integer|setting=b:1|short=s:Source to output the sync signal on bit0.|to=i:8|"
       "write=s:integer"},
      {"0/SYNCSELECT1", 6, 171,
       "default=i:8|from=i:0|read=s:integer|setting=b:1|short=s:Source to output the sync signal on bit1.|to=i:8|"
       "write=s:integer"},
      {"0/INPUT", 7, 172, "read=s:diosample|short=s:Samples of the input.|stream=s:diosample"},
  };
  // The default of TIMECONSTANT is compared with all 17 significant digits, so a change in the
  // stored double or in how doubles are printed shows up here. The upper bound of ADCSELECT is the
  // last index of its six entries, 5.
  const DocumentedNode demods[] = {
      {"0", 1, 68, "short=s:Nodes of a single demodulator"},
      {"0/ADCSELECT", 1, 69,
       "from=i:0|read=s:integer|setting=b:1|short=s:Selects the index of the signal input for the demodulator.|to=i:"
       "5|unit=s:Index|values=e:6|write=s:integer"},
      {"0/ORDER", 2, 70,
       "default=i:4|from=i:1|read=s:integer|setting=b:1|short=s:Selects the order of the low-pass filter.|to=i:8|"
       "unit=s:Order|values=e:8|write=s:integer"},
      {"0/TIMECONSTANT", 3, 71,
       "default=d:0.010163999999999999|detailed=s:The time constant is set for each stage of the low-pass filter. The "
       "total timeconstant and bandwidth depends on the selected order.|precision=i:8|read=s:double|setting=b:1|"
       "short=s:Sets the time constant of the low-pass filter.|unit=s:s|write=s:double"},
      {"0/RATE", 4, 72,
       "precision=i:6|read=s:double|setting=b:1|short=s:The number of output values sent to the computer per second.|"
       "unit=s:Hz|write=s:double"},
      {"0/TRIGGER", 5, 73,
       "detailed=s:The triggers are configured by the bits of an integer. When multiple bits/triggers are set, they "
       "are or-ed. If trigger is set to 0 then demodulator data is sent continuously.|read=s:integer|setting=b:1|"
       "short=s:Sets the trigger- and gating-functionality of the demodulator.|unit=s:bit-coded|values=e:8|write=s:"
       "integer"},
      {"0/OSCSELECT", 6, 74,
       "read=s:integer|setting=b:1|short=s:Index of the oscillator used to demodulate the signal.|unit=s:Index|"
       "write=s:integer"},
      {"0/HARMONIC", 7, 75,
       "default=i:1|detailed=s:Selecting 1 chooses the fundamental frequency.|from=i:1|read=s:integer|setting=b:1|"
       "short=s:The harmonic of the base frequency to be used.|to=i:1023|unit=s:Harmonic|write=s:integer"},
      {"0/PHASESHIFT", 8, 76,
       "default=d:0|from=d:-180|precision=i:4|read=s:double|setting=b:1|short=s:Phaseshift of the demodulator.|to=d:"
       "180|unit=s:deg|write=s:double"},
      {"0/SINC", 9, 77,
       "default=i:0|read=s:integer|setting=b:1|short=s:Boolean value enabling Sinc filter functionality.|unit=s:"
       "Boolean|values=e:2|write=s:integer"},
      {"0/SAMPLE", 10, 78,
       "read=s:demodsample|short=s:Samples of the demodulator are given out at this node.|stream=s:demodsample"},
  };
  const auto root = state().tree->root;
  // Each table has its own EXPECT, so a miss among the aux inputs does not hide one among the
  // demodulators.
  EXPECT_THAT(documentationMisses(root, "AUXINS/", auxIns), IsEmpty());
  EXPECT_THAT(documentationMisses(root, "AUXOUTS/", auxOuts), IsEmpty());
  EXPECT_THAT(documentationMisses(root, "DIOS/", dios), IsEmpty());
  EXPECT_THAT(documentationMisses(root, "DEMODS/", demods), IsEmpty());

  // The tables above fix only how many entries a list has; here the names, values and order are
  // checked. The TRIGGER entries are single bits that a client adds up: DIO0 rising edge or DIO0
  // high is 1 + 16 = 17, a valid setting without an entry of its own. ADCSELECT names Aux Input 1
  // and DIO 1 although this instrument is set up with one of each, so that list does not follow
  // the unit counts.
  const struct {
    const char* path;
    const char* entries;
  } lists[] = {
      {"AUXOUTS/0/OUTPUTSELECT", "Manual=-1|X=0|Y=1|R=2|Theta=3|PLL 0=4|PLL 1=5"},
      {"DIOS/0/EXTCLK", "Internal clock=0|External clock=1"},
      {"DIOS/0/DRIVE", "Drive off=0|Drive lower 8bits=1|Drive higher 8bits=2|Drive all 16bits=3"},
      {"DEMODS/0/ADCSELECT", "Signal input 0=0|Signal input 1=1|Aux Input 0=2|Aux Input 1=3|DIO 0=4|DIO 1=5"},
      {"DEMODS/0/ORDER",
       "6dB/oct slope=1|12dB/oct slope=2|18dB/oct slope=3|24dB/oct slope=4|30dB/oct slope=5|36dB/oct slope=6|42dB/oct "
       "slope=7|48dB/oct slope=8"},
      {"DEMODS/0/TRIGGER",
       "DIO0 rising edge=1|DIO0 falling edge=2|DIO1 rising edge=4|DIO1 falling edge=8|DIO0 high=16|DIO0 low=32|DIO1 "
       "high=64|DIO1 low=128"},
      {"DEMODS/0/SINC", "Sinc filtering disabled=0|Sinc filtering enabled=1"},
  };
  for (const auto& list : lists) {
    const auto node = nodeAt(root, list.path);
    // Ends the test on a missing node, since the next line dereferences it.
    ASSERT_TRUE(node) << list.path;
    // entriesOf returns a std::string, so this compares the text and not two pointers.
    EXPECT_EQ(entriesOf(*node), list.entries) << list.path;
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
