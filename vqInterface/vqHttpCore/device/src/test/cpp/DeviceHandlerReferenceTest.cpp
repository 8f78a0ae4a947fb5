// The device handler's frequencies, reference oscillators, oscillator locks,
// external-reference sources and triggers, on a session of the data server
// with the simulated second-family device (eight demodulators, four
// oscillators, external references 0 and 1 on demodulators 3 and 7). Device
// values are put into the polled data by the test.

#include "DeviceHandlerFixture.hpp"
#include "LogRecorder.hpp"
#include "PathSubscription.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norvex {
namespace test {
namespace {

std::string demod(int d, const char* leaf) { return "/dev0/demods/" + std::to_string(d) + "/" + leaf; }
std::string local(int d, const char* leaf) { return "/local/demods/" + std::to_string(d) + "/" + leaf; }

TEST(DeviceHandlerReference, FrequenciesFollowTheOscillators) {
  HandlerSession h;
  ASSERT_EQ(h.failure, "");
  ASSERT_GE(h.count(FEATURE_FULLDEMODS), 8u);
  h.report({{demod(2, "oscselect"), std::int64_t(1)}, {demod(5, "oscselect"), std::int64_t(1)}});
  h.report({{"/dev0/oscs/1/freq", 1234.5}, {"/dev0/oscs/0/freq", 777.0}});
  EXPECT_DOUBLE_EQ(h.getDouble(local(2, "freq")), 1234.5);
  EXPECT_DOUBLE_EQ(h.getDouble(local(5, "freq")), 1234.5);
  EXPECT_DOUBLE_EQ(h.getDouble(local(0, "freq")), 777.0);
  // External reference k shows oscillator k.
  EXPECT_DOUBLE_EQ(h.getDouble("/local/extrefs/0/freq"), 777.0);
  EXPECT_DOUBLE_EQ(h.getDouble("/local/extrefs/1/freq"), 1234.5);

  // Editing one demodulator's frequency sets its oscillator; the device's
  // echo updates the other demodulator on it.
  h.write(local(2, "freq"), 2000.0);
  EXPECT_DOUBLE_EQ(h.getDouble("/dev0/oscs/1/freq"), 2000.0);
  h.report({{"/dev0/oscs/1/freq", 2000.0}});
  EXPECT_DOUBLE_EQ(h.getDouble(local(5, "freq")), 2000.0);
  h.write("/local/extrefs/0/freq", 55.0);
  EXPECT_DOUBLE_EQ(h.getDouble("/dev0/oscs/0/freq"), 55.0);

  // A selection beyond the oscillators is reported and changes nothing.
  LogRecorder log;
  h.report({{demod(4, "oscselect"), std::int64_t(9)}});
  EXPECT_EQ(log.count(logging::warning, "Illegal oscillator select for path '/dev0/demods/4/oscselect'."), 1u);
  EXPECT_DOUBLE_EQ(h.getDouble(local(4, "freq")), 777.0);
  h.write(local(4, "freq"), 3.0);
  EXPECT_EQ(log.count(logging::warning, "Illegal oscillator select for path '/local/demods/4/freq'."), 1u);
  EXPECT_DOUBLE_EQ(h.getDouble("/dev0/oscs/1/freq"), 2000.0);
  // By now the device's answer to the set of 55: its value as it holds it
  // (in single precision), never the 777 reported before the set.
  EXPECT_NEAR(h.getDouble("/dev0/oscs/0/freq"), 55.0, 1e-5);
}

TEST(DeviceHandlerReference, ReferenceOscillatorsAndLocks) {
  HandlerSession h;
  ASSERT_EQ(h.failure, "");
  h.report({{demod(3, "oscselect"), std::int64_t(2)},
            {demod(7, "oscselect"), std::int64_t(3)},
            {demod(1, "oscselect"), std::int64_t(1)}});
  // Inputs 10 and 11 take the oscillator of the external reference's
  // demodulator (3 and 7); any other input the demodulator's own.
  const struct Case {
    int demodulator;
    std::int64_t input;
    std::int64_t refosc;
  } cases[] = {{1, 0, 1}, {1, 10, 2}, {1, 11, 3}, {0, 11, 3}, {0, 1, 0}};
  for (const Case& c : cases) {
    h.report({{demod(c.demodulator, "adcselect"), c.input}});
    EXPECT_EQ(h.getInt(local(c.demodulator, "refosc")), c.refosc) << c.demodulator << " " << c.input;
    EXPECT_EQ(h.getString(local(c.demodulator, "refosclabel")), std::to_string(c.refosc + 1));
  }
  // A new oscillator for demodulator 3 moves demodulator 1's reference too.
  h.report({{demod(1, "adcselect"), std::int64_t(10)}});
  h.report({{demod(3, "oscselect"), std::int64_t(0)}});
  EXPECT_EQ(h.getString(local(1, "refosclabel")), "1");

  // Locks: external reference 0 (bit 7) locks demodulator 3's oscillator,
  // PLL 1 (bit 21) the one it selects.
  h.report({{"/dev0/plls/1/oscselect", std::int64_t(2)}});
  const auto locked = [&] {
    std::string text;
    for (int o = 0; o < 4; ++o) text += h.getInt("/local/oscs/" + std::to_string(o) + "/locked") ? '1' : '0';
    return text;
  };
  const struct Lock {
    std::int64_t flags;
    const char* oscillators;
  } locks[] = {{1 << 7, "1000"}, {(1 << 7) | (1 << 21), "1010"}, {1 << 21, "0010"}, {0, "0000"}};
  for (const Lock& l : locks) {
    h.report({{"/dev0/status/flags/binary", l.flags}});
    EXPECT_EQ(locked(), l.oscillators) << l.flags;
  }
}

TEST(DeviceHandlerReference, ExternalReferenceSourceAndUsage) {
  HandlerSession h;
  ASSERT_EQ(h.failure, "");
  const char* const enable = "/dev0/extrefs/0/enable";
  const char* const input = "/dev0/extrefs/0/adcselect";
  const char* const source = "/local/extrefs/0/source";
  h.write(source, std::int64_t(3));
  EXPECT_EQ(h.getInt(enable), 1);
  EXPECT_EQ(h.getInt(input), 2);
  h.write(source, std::int64_t(0));
  EXPECT_EQ(h.getInt(enable), 0);
  EXPECT_EQ(h.getInt(input), 2);

  const struct Case {
    std::int64_t enable;
    std::int64_t input;
    std::int64_t source;
  } cases[] = {{1, 1, 2}, {0, 1, 0}, {0, 3, 0}, {1, 3, 4}, {1, 0, 1}};
  for (const Case& c : cases) {
    h.report({{enable, c.enable}, {input, c.input}});
    EXPECT_EQ(h.getInt(source), c.source) << c.enable << " " << c.input;
  }

  // Bit 3 of demodulator 7's usage word switches external reference 1.
  h.report({{"/dev0/extrefs/1/enable", std::int64_t(0)}, {enable, std::int64_t(0)}});
  h.write(local(7, "demodusage"), std::int64_t(8 | 1));
  EXPECT_EQ(h.getInt("/dev0/extrefs/1/enable"), 1);
  h.write(local(7, "demodusage"), std::int64_t(1));
  EXPECT_EQ(h.getInt("/dev0/extrefs/1/enable"), 0);
  // Demodulator 2 serves no external reference.
  h.write(local(2, "demodusage"), std::int64_t(8));
  EXPECT_EQ(h.getInt("/dev0/extrefs/0/enable"), 0);
  EXPECT_EQ(h.getInt("/dev0/extrefs/1/enable"), 0);
}

TEST(DeviceHandlerReference, TriggerWordSourceAndMode) {
  HandlerSession h;
  ASSERT_EQ(h.failure, "");
  const struct Read {
    std::int64_t word;
    std::int64_t source;
    std::int64_t mode;
  } reads[] = {{17, 1, 6}, {0, 0, 0}, {5, 5, 1}, {64, 4, 5}, {160, 5, 4}, {12, 4, 3}, {2, 1, 2}, {48, 1, 6}};
  for (const Read& r : reads) {
    h.report({{demod(1, "trigger"), r.word}});
    EXPECT_EQ(h.getInt(local(1, "triggersource")), r.source) << r.word;
    EXPECT_EQ(h.getInt(local(1, "triggermode")), r.mode) << r.word;
    // Shown, the word is not sent back: one no source and mode describe
    // stays on the device.
    h.s().update();
    EXPECT_EQ(h.getInt(demod(1, "trigger")), r.word) << r.word;
  }

  const struct Write {
    std::int64_t source;
    std::int64_t mode;
    std::int64_t word;
    bool rateReadOnly;
  } writes[] = {{5, 1, 5, true},   {4, 5, 64, false}, {1, 6, 0, true},
                {1, 4, 32, false}, {5, 3, 15, true},  {4, 0, 0, false}};
  for (const Write& w : writes) {
    // One control at a time, as a user changes them.
    h.write(local(0, "triggersource"), w.source);
    h.write(local(0, "triggermode"), w.mode);
    EXPECT_EQ(h.getInt(demod(0, "trigger")), w.word) << w.source << " " << w.mode;
    EXPECT_EQ(h.s().paths.findHandler(demod(0, "rate"))->readOnlyUI(), w.rateReadOnly) << w.source << " " << w.mode;
    EXPECT_FALSE(h.s().paths.findHandler(local(0, "triggermode"))->hiddenUI());
  }
  // No source: the rate is editable and the mode hidden.
  h.write(local(0, "triggersource"), std::int64_t(0));
  EXPECT_EQ(h.getInt(demod(0, "trigger")), 0);
  EXPECT_FALSE(h.s().paths.findHandler(demod(0, "rate"))->readOnlyUI());
  EXPECT_TRUE(h.s().paths.findHandler(local(0, "triggermode"))->hiddenUI());

  // A trigger output's pulse width shows for sources 2 and above.
  for (const std::int64_t outputSource : {1, 2, 0, 5}) {
    h.report({{"/dev0/triggers/out/1/source", outputSource}});
    EXPECT_EQ(h.s().paths.findHandler("/dev0/triggers/out/1/pulsewidth")->hiddenUI(), outputSource < 2) << outputSource;
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
