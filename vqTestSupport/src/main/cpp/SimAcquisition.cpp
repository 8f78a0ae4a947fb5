#include "SimAcquisition.hpp"

#include "DeviceRecords.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace norvex {
namespace test {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Register offsets within a unit.
constexpr std::uint32_t kScopeEnable = 0x00, kScopeTime = 0x04, kScopeTrigEnable = 0x08, kScopeTrigRising = 0x0C,
                        kScopeTrigFalling = 0x10, kScopeTrigLevel = 0x14, kScopeLength = 0x18, kScopeTrigChannel = 0x24,
                        kScopeInputSelect = 0x28, kScopeSingle = 0x40, kScopeFullScale = 0x48,
                        kScopeTrigReference = 0x88;
constexpr std::uint32_t kBoxEnable = 0x00, kBoxPeriods = 0x04, kBoxWindowStart = 0x08, kBoxRate = 0x0C,
                        kBoxOscSelect = 0x1C, kBoxLimitRate = 0x2C, kBoxBaselineEnable = 0x30, kBoxBaselineStart = 0x34,
                        kBoxWindowSize = 0x3C;
constexpr std::uint32_t kPwaEnable = 0x00, kPwaSingle = 0x04, kPwaOscSelect = 0x08, kPwaInputSelect = 0x0C,
                        kPwaHarmonic = 0x14, kPwaSampleCount = 0x20;

constexpr std::uint32_t kScopeBlockBytes = 0x100;
constexpr std::uint32_t kMaxTimeBase = 16;
// At power-on a shot of the default length at the full rate spans 2.3 µs,
// less than a period of the 100 kHz the device measures; every 32nd sample
// spans 73 µs, seven periods.
constexpr std::uint32_t kPowerOnTimeBase = 5;
constexpr std::uint32_t kMinLength = 16;
constexpr std::uint32_t kMaxLength = 65536;
// The trigger search steps a 64th of the fastest harmonic's period, at most
// this many steps per call, so that no signal stalls the device.
constexpr double kTriggerStepsPerPeriod = 64.0;
constexpr std::uint64_t kMaxTriggerSteps = 4096;
constexpr double kMaxBoxcarRate = 20000.0;
constexpr std::uint64_t kMaxBoxcarEntries = 20000;
constexpr std::size_t kBoxcarEntriesPerRecord = 480;
constexpr std::uint64_t kDefaultPwaSamples = 1u << 20;

// The phase (radians) of an oscillator at a device tick. Its accumulator
// wraps at 2^48, and so does this, exactly, even for ticks "before 0".
double phaseAt(std::uint64_t frequencyWord, std::uint64_t ticks) {
  const unsigned __int128 product = static_cast<unsigned __int128>(frequencyWord) * ticks;
  const auto turns = static_cast<std::uint64_t>(product) & 0xFFFFFFFFFFFFull;
  return kTwoPi * std::ldexp(double(turns), -48);
}

// sum a_k sin(k theta), k = 1, 2, ...
double waveAt(const std::vector<double>& amplitudes, double theta) {
  double sum = 0.0;
  for (std::size_t k = 1; k <= amplitudes.size(); ++k) sum += amplitudes[k - 1] * std::sin(double(k) * theta);
  return sum;
}

// The mean over [from, from + width) of the harmonics that are multiples of
// `fold`; the others cancel over the fold's periods.
double waveMean(const std::vector<double>& amplitudes, double from, double width, unsigned fold) {
  double sum = 0.0;
  for (std::size_t k = fold; k <= amplitudes.size(); k += fold) {
    const double half = 0.5 * double(k) * width;
    const double sinc = half == 0.0 ? 1.0 : std::sin(half) / half;
    sum += amplitudes[k - 1] * std::sin(double(k) * from + half) * sinc;
  }
  return sum;
}

std::int64_t fixedPoint(double value, double step) {
  const double raw = std::nearbyint(value / step);
  if (!(raw > -9.2e18)) return raw > 0 ? INT64_MAX : INT64_MIN;
  return raw < 9.2e18 ? std::int64_t(raw) : INT64_MAX;
}

}  // namespace

SimAcquisition::SimAcquisition(SimInstrumentModel& model, std::uint64_t scopeIntervalTicks,
                               std::uint64_t pwaIntervalTicks)
    : model_i(model),
      clockHz_i(model.clockHz()),
      scopeIntervalTicks_i(scopeIntervalTicks),
      pwaIntervalTicks_i(std::max<std::uint64_t>(1, pwaIntervalTicks)) {
  scope_i.regs[kScopeLength] = 4096;
  scope_i.regs[kScopeTime] = kPowerOnTimeBase;
  scope_i.regs[kScopeFullScale] = floatToWord(1.0);
  for (Boxcar& b : boxcars_i) b.regs[kBoxPeriods] = 1;
  for (auto* side : {&inputPwas_i, &outputPwas_i}) {
    for (Pwa& p : *side) {
      p.regs[kPwaHarmonic] = 1;
      p.regs[kPwaSampleCount] = std::uint32_t(kDefaultPwaSamples);
    }
  }
}

void SimAcquisition::initialRegisters(std::map<std::uint32_t, std::uint32_t>& registers) const {
  for (const auto& [offset, value] : scope_i.regs) registers[kScopeBase + offset] = value;
  for (unsigned n = 0; n < kBoxcars; ++n) {
    for (const auto& [offset, value] : boxcars_i[n].regs) registers[kBoxcarBase + kBoxcarStride * n + offset] = value;
    // Scale and offset the host reads at connect: the values count 2^-32 V.
    registers[kBoxcarScaling + 16 * n] = floatToWord(kValueStep);
    registers[kBoxcarScaling + 16 * n + 4] = 0;
    registers[kBoxcarScaling + 16 * n + 8] = 0;
    registers[kBoxcarScaling + 16 * n + 12] = 0;
  }
  for (unsigned n = 0; n < kPwasPerSide; ++n) {
    for (const auto& [offset, value] : inputPwas_i[n].regs) registers[kInputPwaBase + kPwaStride * n + offset] = value;
    for (const auto& [offset, value] : outputPwas_i[n].regs) {
      registers[kOutputPwaBase + kPwaStride * n + offset] = value;
    }
  }
}

std::uint32_t SimAcquisition::word(const Registers& regs, std::uint32_t offset) {
  const auto it = regs.find(offset);
  return it == regs.end() ? 0 : it->second;
}

float SimAcquisition::floatAt(const Registers& regs, std::uint32_t offset) { return wordToFloat(word(regs, offset)); }

// --- Host writes ------------------------------------------------------------------

bool SimAcquisition::writeWord(std::uint32_t address, std::uint32_t& word, std::uint64_t nowTicks) {
  if (address >= kScopeBase && address < kScopeBase + kScopeBlockBytes) {
    takeScopeWord(address - kScopeBase, word, nowTicks);
    return true;
  }
  if (address >= kBoxcarBase && address < kBoxcarBase + kBoxcarStride * kBoxcars) {
    takeBoxcarWord((address - kBoxcarBase) / kBoxcarStride, (address - kBoxcarBase) % kBoxcarStride, word, nowTicks);
    return true;
  }
  for (const auto& [base, side] :
       {std::make_pair(kInputPwaBase, &inputPwas_i), std::make_pair(kOutputPwaBase, &outputPwas_i)}) {
    if (address >= base && address < base + kPwaStride * kPwasPerSide) {
      takePwaWord((*side)[(address - base) / kPwaStride], (address - base) % kPwaStride, word, nowTicks);
      return true;
    }
  }
  return false;
}

void SimAcquisition::takeScopeWord(std::uint32_t offset, std::uint32_t& word, std::uint64_t nowTicks) {
  Scope& s = scope_i;
  const float value = wordToFloat(word);
  switch (offset) {
    case kScopeEnable:
      word = word != 0 ? 1 : 0;
      if (word == 1 && SimAcquisition::word(s.regs, kScopeEnable) == 0) {
        // A shot holds only samples taken after the scope was switched on.
        s.notBefore = nowTicks;
        s.nextAttempt = nowTicks;
      }
      break;
    case kScopeTime: word = std::min(word, kMaxTimeBase); break;
    case kScopeLength: word = std::max(kMinLength, std::min(word, kMaxLength)); break;
    case kScopeFullScale:
      if (!(std::isfinite(value) && value > 0.0F)) word = SimAcquisition::word(s.regs, kScopeFullScale);
      break;
    case kScopeTrigLevel:
      if (!std::isfinite(value)) word = floatToWord(0.0);
      break;
    case kScopeTrigReference:
      word = floatToWord(std::isfinite(value) ? std::max(0.0F, std::min(value, 1.0F)) : 0.0F);
      break;
    default: break;
  }
  s.regs[offset] = word;
}

void SimAcquisition::takeBoxcarWord(unsigned n, std::uint32_t offset, std::uint32_t& word, std::uint64_t nowTicks) {
  Boxcar& b = boxcars_i[n];
  const float value = wordToFloat(word);
  switch (offset) {
    case kBoxEnable:
      word = word != 0 ? 1 : 0;
      if (word == 1 && SimAcquisition::word(b.regs, kBoxEnable) == 0) b.nextTick = nowTicks;
      break;
    case kBoxPeriods: word = std::max(1u, std::min(word, 1u << 20)); break;
    case kBoxOscSelect: word = std::min(word, SimInstrumentModel::kOscillators - 1); break;
    case kBoxRate: word = SimAcquisition::word(b.regs, kBoxRate); break;  // the device's figure
    case kBoxWindowStart:
    case kBoxBaselineStart:
    case kBoxLimitRate:
      if (!std::isfinite(value)) word = floatToWord(0.0);
      break;
    case kBoxWindowSize:
      if (!(std::isfinite(value) && value >= 0.0F)) word = floatToWord(0.0);
      break;
    default: break;
  }
  b.regs[offset] = word;
}

void SimAcquisition::takePwaWord(Pwa& pwa, std::uint32_t offset, std::uint32_t& word, std::uint64_t nowTicks) {
  switch (offset) {
    case kPwaEnable:
      word = word != 0 ? 1 : 0;
      // The first wave takes one interval to acquire.
      if (word == 1 && SimAcquisition::word(pwa.regs, kPwaEnable) == 0) pwa.nextTick = nowTicks + pwaIntervalTicks_i;
      break;
    case kPwaOscSelect: word = std::min(word, SimInstrumentModel::kOscillators - 1); break;
    case kPwaHarmonic: word = std::max(1u, std::min(word, 1023u)); break;
    default: break;
  }
  pwa.regs[offset] = word;
}

// --- Signals --------------------------------------------------------------------

double SimAcquisition::inputAt(std::uint64_t ticks) const {
  const std::vector<double>& wave = model_i.config().inputWave;
  if (wave.empty()) return 0.0;
  return waveAt(wave, phaseAt(model_i.oscillatorWord(0), ticks));
}

double SimAcquisition::noise(double seconds) {
  const double density = model_i.config().noiseDensity;
  if (!(density > 0.0)) return 0.0;
  const double span = std::max(seconds, 1.0 / clockHz_i);
  return density * std::sqrt(0.5 / span) * model_i.normalDeviate();
}

bool SimAcquisition::locked(unsigned oscillator) const {
  return model_i.oscillatorWord(oscillator) == model_i.oscillatorWord(0);
}

// --- Records -------------------------------------------------------------------

void SimAcquisition::produce(std::uint64_t nowTicks, std::vector<Record>& records, std::vector<Report>& reports) {
  produceScope(nowTicks, records, reports);
  for (unsigned n = 0; n < kBoxcars; ++n) produceBoxcar(n, nowTicks, records, reports);
  for (unsigned n = 0; n < kPwasPerSide; ++n) {
    producePwa(inputPwas_i[n], false, n, nowTicks, records, reports);
    producePwa(outputPwas_i[n], true, n, nowTicks, records, reports);
  }
}

std::uint64_t SimAcquisition::triggerStride(std::uint64_t dt) const {
  const std::vector<double>& wave = model_i.config().inputWave;
  const double frequency = std::ldexp(double(model_i.oscillatorWord(0)), -48) * clockHz_i;
  if (wave.empty() || !(frequency > 0.0)) return 0;
  const double samples = clockHz_i / (frequency * double(wave.size())) / double(dt) / kTriggerStepsPerPeriod;
  return std::max<std::uint64_t>(1, std::uint64_t(std::min(samples, 1e9)));
}

bool SimAcquisition::findTrigger(std::uint64_t from, std::uint64_t to, std::uint64_t dt, std::uint64_t stride,
                                 std::uint64_t& trigger) const {
  const double level = floatAt(scope_i.regs, kScopeTrigLevel);
  bool rising = word(scope_i.regs, kScopeTrigRising) != 0;
  const bool falling = word(scope_i.regs, kScopeTrigFalling) != 0;
  if (!rising && !falling) rising = true;
  const auto crosses = [&](double before, double after) {
    return (rising && before < level && after >= level) || (falling && before > level && after <= level);
  };
  // Steps find a crossing between two samples, halving finds the first
  // sample past it: the level lies between it and the sample before.
  std::uint64_t low = from - dt;
  double lowValue = inputAt(low);
  while (low < to) {
    std::uint64_t high = std::min(low + stride * dt, to);
    const double highValue = inputAt(high);
    if (!crosses(lowValue, highValue)) {
      low = high;
      lowValue = highValue;
      continue;
    }
    while (high - low > dt) {
      const std::uint64_t middle = low + (high - low) / dt / 2 * dt;
      const double middleValue = inputAt(middle);
      if (crosses(lowValue, middleValue)) {
        high = middle;
      } else {
        low = middle;
        lowValue = middleValue;
      }
    }
    trigger = high;
    return true;
  }
  return false;
}

void SimAcquisition::produceScope(std::uint64_t nowTicks, std::vector<Record>& records, std::vector<Report>& reports) {
  Scope& s = scope_i;
  if (word(s.regs, kScopeEnable) == 0 || nowTicks < s.nextAttempt) return;
  const std::uint32_t timeBase = word(s.regs, kScopeTime);
  const std::uint64_t dt = std::uint64_t{1} << timeBase;
  const std::uint64_t length = word(s.regs, kScopeLength);
  const bool triggered = word(s.regs, kScopeTrigEnable) != 0;
  const double reference = floatAt(s.regs, kScopeTrigReference);
  const std::uint64_t pre = triggered ? std::min<std::uint64_t>(length - 1,
                                                                std::uint64_t(std::llround(reference * double(length))))
                                      : 0;
  const std::uint64_t post = length - 1 - pre;  // samples behind the trigger sample
  if (nowTicks < post * dt) return;
  const std::uint64_t latest = (nowTicks - post * dt) / dt * dt;  // the last trigger whose shot is complete
  std::uint64_t earliest = (s.notBefore + pre * dt + dt - 1) / dt * dt;
  if (latest < earliest) return;
  std::uint64_t trigger = latest;
  if (triggered) {
    // A constant signal crosses no level; only the latest stretch is searched.
    const std::uint64_t stride = triggerStride(dt);
    const std::uint64_t reach = stride * kMaxTriggerSteps;
    if (stride == 0) earliest = latest;
    if (stride != 0 && (latest - earliest) / dt >= reach) earliest = latest - (reach - 1) * dt;
    if (stride == 0 || !findTrigger(earliest, latest, dt, stride, trigger)) {
      s.notBefore = latest + dt - pre * dt;  // the next search goes on from here
      return;
    }
  }

  const std::uint64_t last = trigger + post * dt;
  const std::uint64_t frames = std::max<std::uint64_t>(2, (length + kScopeFrameSamples - 1) / kScopeFrameSamples);
  const std::uint64_t carried = frames * kScopeFrameSamples;
  const double fullScale = floatAt(s.regs, kScopeFullScale);
  scopeSamples_i.resize(carried);
  // The shot is the end of what the frames carry: samples before it fill the first frame.
  for (std::uint64_t i = 0; i < carried; ++i) {
    const std::uint64_t t = last - (carried - 1 - i) * dt;
    const double code = std::nearbyint((inputAt(t) + noise(0.0)) / fullScale * 2048.0);
    scopeSamples_i[i] = std::int16_t(std::max(-2048.0, std::min(2047.0, std::isnan(code) ? 0.0 : code)));
  }
  ScopeFrameHead head;
  head.sequence = s.sequence;
  head.rate = std::uint8_t(timeBase);
  head.totalFrames = std::uint32_t(frames);
  head.control = std::uint16_t(1u | (triggered ? 1u : 0u) << 2 | (word(s.regs, kScopeInputSelect) & 0xFu) << 4 |
                               (word(s.regs, kScopeTrigChannel) & 0xFu) << 12);
  head.triggerTimeStamp = trigger;
  head.length = std::uint32_t(length);
  head.gain0 = fullScale;
  head.preTrigger = std::int32_t(pre);
  head.dataWords = kScopeFrameSamples * 3 / 8;
  head.timeStamp = last;
  head.withOffsets = true;
  for (std::uint64_t f = 0; f < frames; ++f) {
    head.frameNumber = std::uint32_t(f);
    Bytes samples;
    samples.reserve(static_cast<std::size_t>(head.dataWords) * 4);
    packScope12(scopeSamples_i.data() + f * kScopeFrameSamples, kScopeFrameSamples, samples);
    records.push_back(Record{kScopeData, last, scopeFrame(head, samples)});
  }
  s.sequence = (s.sequence + 1) & 0xFFFFFF;
  s.notBefore = last + dt;
  s.nextAttempt = nowTicks + scopeIntervalTicks_i;
  if (word(s.regs, kScopeSingle) != 0) {
    s.regs[kScopeEnable] = 0;
    reports.push_back(Report{kScopeBase + kScopeEnable, 0});
  }
}

void SimAcquisition::produceBoxcar(unsigned n, std::uint64_t nowTicks, std::vector<Record>& records,
                                   std::vector<Report>& reports) {
  Boxcar& b = boxcars_i[n];
  if (word(b.regs, kBoxEnable) == 0) return;
  const unsigned oscillator = word(b.regs, kBoxOscSelect);
  const double frequency = std::ldexp(double(model_i.oscillatorWord(oscillator)), -48) * clockHz_i;
  const double periods = std::max(1u, word(b.regs, kBoxPeriods));
  double rate = std::min(frequency / periods, kMaxBoxcarRate);
  const double limit = floatAt(b.regs, kBoxLimitRate);
  if (limit > 0.0) rate = std::min(rate, double(limit));
  const std::uint64_t interval = rate > 0.0 ? std::max<std::uint64_t>(1, std::llround(clockHz_i / rate)) : 0;
  const std::uint32_t rateWord = interval == 0 ? 0 : floatToWord(clockHz_i / double(interval));
  const std::uint32_t rateAddress = kBoxcarBase + kBoxcarStride * n + kBoxRate;
  if (word(b.regs, kBoxRate) != rateWord) {
    b.regs[kBoxRate] = rateWord;
    reports.push_back(Report{rateAddress, rateWord});
  }
  if (interval == 0) return;
  // After a pause (no rate) only the latest samples are made up.
  if (b.nextTick < nowTicks && (nowTicks - b.nextTick) / interval > kMaxBoxcarEntries) {
    b.nextTick = nowTicks - kMaxBoxcarEntries * interval;
  }
  if (b.nextTick > nowTicks) return;

  // The input is periodic, so every window sees the same signal; only the noise changes.
  const double window = std::max(0.0, double(floatAt(b.regs, kBoxWindowSize)));
  const double width = kTwoPi * frequency * window;
  const double degrees = kTwoPi / 360.0;
  const std::vector<double>& wave = model_i.config().inputWave;
  const bool signal = locked(oscillator);
  const bool baseline = word(b.regs, kBoxBaselineEnable) != 0;
  const double start = double(floatAt(b.regs, kBoxWindowStart)) * degrees;
  const double baselineStart = double(floatAt(b.regs, kBoxBaselineStart)) * degrees;
  double mean = signal ? waveMean(wave, start, width, 1) : 0.0;
  if (baseline && signal) mean -= waveMean(wave, baselineStart, width, 1);
  const double averaged = window * periods;

  std::vector<BoxcarEntry> entries;
  while (b.nextTick <= nowTicks) {
    double value = mean + noise(averaged);
    if (baseline) value -= noise(averaged);
    entries.push_back(BoxcarEntry{b.nextTick, fixedPoint(value, kValueStep / 65536.0)});
    b.nextTick += interval;
    if (entries.size() == kBoxcarEntriesPerRecord || b.nextTick > nowTicks) {
      records.push_back(Record{kBoxcarData + kDataStride * n, entries.back().timeStamp, boxcarRecord(entries)});
      entries.clear();
    }
  }
}

void SimAcquisition::producePwa(Pwa& pwa, bool output, unsigned n, std::uint64_t nowTicks, std::vector<Record>& records,
                                std::vector<Report>& reports) {
  if (word(pwa.regs, kPwaEnable) == 0 || nowTicks < pwa.nextTick) return;
  pwa.nextTick = nowTicks + pwaIntervalTicks_i;
  const unsigned oscillator = word(pwa.regs, kPwaOscSelect);
  const unsigned harmonic = std::max(1u, word(pwa.regs, kPwaHarmonic));
  const std::uint64_t samples = std::uint64_t(word(pwa.regs, kPwaSampleCount)) |
                                (std::uint64_t(word(pwa.regs, kPwaSampleCount + 4)) << 32);
  const std::uint64_t perBin = std::max<std::uint64_t>(1, std::min<std::uint64_t>(samples / kPwaBins, 0xFFFFFFFFu));
  const std::vector<double>& wave = output ? model_i.config().outputWave : model_i.config().inputWave;
  const bool signal = locked(oscillator);
  // Bins span one period of the harmonic, in the oscillator's phase.
  const double width = kTwoPi / (double(kPwaBins) * harmonic);

  PwaFrame head;
  head.frameCount = kPwaBins / kPwaFrameBins;
  head.sequence = pwa.sequence++;
  head.type = 1;
  head.oscSelect = std::uint8_t(oscillator);
  head.inputSelect = std::uint8_t(word(pwa.regs, kPwaInputSelect));
  head.harmonic = std::uint16_t(harmonic);
  head.counterEnd = perBin * kPwaBins;
  head.counterStart = 0;
  head.binCount = kPwaBins;
  head.frequencyWord = model_i.oscillatorWord(oscillator);
  head.timeStamp = nowTicks;
  head.valueScale = float(kValueStep);
  const std::uint32_t address = (output ? kOutputPwaData : kInputPwaData) + kDataStride * n;
  std::vector<PwaEntry> bins(kPwaFrameBins);
  for (std::uint32_t frame = 0; frame < head.frameCount; ++frame) {
    head.frameIndex = std::uint8_t(frame);
    head.firstBin = std::uint16_t(frame * kPwaFrameBins);
    for (std::uint32_t j = 0; j < kPwaFrameBins; ++j) {
      const double phase = double(head.firstBin + j) * width;
      const double mean = (signal ? waveMean(wave, phase, width, harmonic) : 0.0) + noise(double(perBin) / clockHz_i);
      bins[j] = PwaEntry{std::uint32_t(perBin), fixedPoint(mean * double(perBin), kValueStep), 0};
    }
    records.push_back(Record{address, nowTicks, pwaFrame(head, bins)});
  }
  if (word(pwa.regs, kPwaSingle) != 0) {
    pwa.regs[kPwaEnable] = 0;
    reports.push_back(Report{(output ? kOutputPwaBase : kInputPwaBase) + kPwaStride * n + kPwaEnable, 0});
  }
}

}  // namespace test
}  // namespace norvex
