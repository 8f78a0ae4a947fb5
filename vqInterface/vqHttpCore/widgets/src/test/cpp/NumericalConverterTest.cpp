// The newest value of every kind of node as plain text.

#include "LogRecorder.hpp"
#include "NumericalConverters.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <sstream>

namespace norvex {
namespace test {
namespace {

// A node holding one chunk with the samples, and `kept` beside its chunks.
template <typename T>
vqNodePtr nodeOf(std::vector<T> samples, T kept = T{}) {
  auto node = std::make_shared<vqData<T>>(true);
  node->chunks().push_back(std::make_shared<vqDataChunk<T>>());
  node->chunks().back()->samples = std::move(samples);
  // The kept sample counts when the chunk has no samples: the second row of the table has an empty
  // chunk and reads -0.25 from here.
  node->setLastSample(kept);
  return node;
}

std::string plain(const vqNode& node) {
  std::ostringstream out;
  // No channel is given, so aux inputs come out with both values.
  ConverterToPlainNumeric converter(&out);
  node.accept(converter);
  return out.str();
}

// Where a row has several samples, the last one is expected: 7.0 then 1.5 gives "1.5". Doubles are
// written with up to 17 significant digits, aux inputs with six fixed decimals.
TEST(PlainNumeric, FormatTable) {
  // x is set so that the empty text expected for a demodulator is not just the result of an unset
  // sample.
  vqDemodSample demod;
  demod.x = 1;
  vqPwaWave pwa;
  // A third of 1000 has no exact double, so the row shows all 17 digits, 333.33333333333331.
  pwa.frequency = 1e3 / 3;
  const struct Case {
    const char* kind;
    vqNodePtr node;
    const char* text;
  } cases[] = {
      {"double", nodeOf<CoreDouble>({{1, 7.0}, {2, 1.5}}), "1.5"},
      {"double kept beside an empty chunk", nodeOf<CoreDouble>({}, {3, -0.25}), "-0.25"},
      // Every digit it has, never a fixed count of decimals that reads it as 0.
      {"tiny double", nodeOf<CoreDouble>({{1, 1e-15}}), "1.0000000000000001e-15"},
      {"double NaN", nodeOf<CoreDouble>({{1, std::numeric_limits<double>::quiet_NaN()}}), "nan"},
      {"huge double", nodeOf<CoreDouble>({{1, 1e300}}), "1.0000000000000001e+300"},
      {"integer", nodeOf<CoreInteger>({{1, -42}}), "-42"},
      {"unsigned", nodeOf<std::uint64_t>({std::numeric_limits<std::uint64_t>::max()}), "18446744073709551615"},
      {"aux inputs", nodeOf<vqAuxInSample>({{1, 0.25, -1}}), "0.250000, -1.000000"},
      {"dio", nodeOf<vqDioSample>({{1, 0x80000005u}}), "2147483653"},
      {"string", nodeOf<std::string>({"a<b"}), "a<b"},
      {"pwa wave", nodeOf<vqPwaWave>({pwa}), "333.33333333333331"},
      {"demodulator", nodeOf<vqDemodSample>({demod}), ""},
      {"no chunk", std::make_shared<vqData<CoreDouble>>(true), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plain(*c.node), c.text) << c.kind;
  }
}

TEST(PlainNumeric, OneChannelOfTheAuxInputs) {
  const vqNodePtr aux = nodeOf<vqAuxInSample>({{1, 0.25, -1}, {2, 0.5, 1.25}});
  const vqNodePtr number = nodeOf<CoreDouble>({{1, 1.5}});
  // Channels 0 and 1 pick one value of the second, newest sample. Numbers outside that range, here
  // 2 and -1, give both values as if no channel were chosen.
  const struct Case {
    int channel;
    const char* aux;
  } cases[] = {{0, "0.500000"}, {1, "1.250000"}, {2, "0.500000, 1.250000"}, {-1, "0.500000, 1.250000"}};
  for (const Case& c : cases) {
    std::ostringstream out, other;
    ConverterToPlainNumeric converter(&out, c.channel);
    aux->accept(converter);
    EXPECT_EQ(out.str(), c.aux) << "channel " << c.channel;
    // A stream and converter of its own, so the number's text is not appended to that of the aux
    // inputs.
    ConverterToPlainNumeric plainNumber(&other, c.channel);
    number->accept(plainNumber);
    EXPECT_EQ(other.str(), "1.5") << "a channel leaves other nodes as they are";
  }
}

TEST(PlainNumeric, EmptyNodeLogsAWarning) {
  // Has to exist before the conversion, or the warning would be missed.
  LogRecorder log;
  EXPECT_EQ(plain(vqNodeNone()), "");
  EXPECT_EQ(log.count(logging::warning, "Warning: Returning EmptyNode. Value will be empty."), 1u);
}

}  // namespace
}  // namespace test
}  // namespace norvex
