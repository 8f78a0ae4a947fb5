#include "DataProcessorWaveNumerical.hpp"

#include "DataProcessorWavePNG.hpp"
#include "Escape.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace norvex {

std::int64_t DataProcessorWaveNumerical::pixelIndex(double position) {
  if (std::isnan(position)) return std::numeric_limits<std::int64_t>::min();
  const double clamp = static_cast<double>(kPixelClamp);
  if (position > clamp) return kPixelClamp;
  if (position < -clamp) return -kPixelClamp;
  // Half away from zero.
  return static_cast<std::int64_t>(std::llround(position));
}

void DataProcessorWaveNumerical::updateTransform(const Limit& first, const Limit& second) {
  // The base maps its first limit horizontally: here the values lie along
  // the first, so the transformation takes them the other way round.
  DataProcessorBase::updateTransform(first, second);
  transformation_i.updateAll(second, first);
}

double DataProcessorWaveNumerical::mapped(double value) const {
  const Transformation& t = transformation_i;
  if (t.yMapping_i == 0 || !(value > 0)) return value;
  if (t.yMapping_i == 1) return std::log10(value);
  return (t.yPower_i ? 10.0 : 20.0) * std::log10(value);
}

void DataProcessorWaveNumerical::restartHistogram() {
  const Transformation& t = transformation_i;
  histogram_i.restart(static_cast<std::size_t>(t.height_i), static_cast<double>(t.height_i) / t.yMappedSpan_i,
                      t.yMinusMappedStart_i, static_cast<std::size_t>(t.yMapping_i), physYScaling());
}

void DataProcessorWaveNumerical::setData(std::size_t, bool) {
  restartHistogram();
  // Nothing clears the rescale flags here, so every restart starts the
  // average again.
  if (changed_i || cleared_i) histogramAverage_i.assign(histogram_i.getBinCount(), 0.0f);
  maxAbsValue_i = 0.0;
}

void DataProcessorWaveNumerical::addValue(std::uint64_t timestamp, double value) {
  const Transformation& t = transformation_i;
  const std::int64_t pixel = pixelIndex(mapped(value) * t.yScale_i + t.yOffset_i);
  const double phys = value * physYScaling();
  histogram_i.addToBin(pixel, phys);
  lastValue_i = phys;
  if (std::fabs(phys) > maxAbsValue_i) maxAbsValue_i = std::fabs(phys);
  binRange_i.update(pixel, pixel);
  if (continuing_i) lastProcessedTimestamp_i = timestamp;
}

bool DataProcessorWaveNumerical::tryContinue(std::uint64_t& from, std::size_t a, std::size_t) {
  if (continuing_i) {
    const double advance = static_cast<double>(currentTimestamp_i - previousTimestamp_i);
    previousTimestamp_i = currentTimestamp_i;
    const double g = advance * transformation_i.xScale_i / 5.0 + pixelCarry_i;
    const double steps = std::floor(g + 0.5);
    pixelCarry_i = g - steps;
    binRange_i = MinMax<std::int64_t>();
    // Whole steps of five pixels.
    const std::int64_t stepsInWidth = transformation_i.width_i / 5 + 1;
    const double limit = static_cast<double>(stepsInWidth);
    if (steps >= 0 && steps < limit) {
      from = lastProcessedTimestamp_i;
      return true;
    }
  }
  setData(a, true);
  pixelCarry_i = 0.0;
  continuing_i = true;
  previousTimestamp_i = currentTimestamp_i;
  return false;
}

void DataProcessorWaveNumerical::writeText(std::ostream& out) {
  auto [prefix, factor] = xLimit_i.getSiPrefix(maxAbsValue_i);
  if (prefix.empty()) prefix = " ";
  const std::string unit = escapeXmlTextKeepReferences(formatUnitLabel(prefix, xLimit_i.unit(), false));
  char number[64];
  const int length = std::snprintf(number, sizeof number, "%+7.5f", lastValue_i * factor);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof number) {
    out.write(number, length);
  } else {
    // Only huge numbers in fixed point are this long.
    std::vector<char> wide(static_cast<std::size_t>(std::max(length, 0)) + 1);
    std::snprintf(wide.data(), wide.size(), "%+7.5f", lastValue_i * factor);
    out << wide.data();
  }
  out << unit;
}

void DataProcessorWaveNumerical::writeOverlay(std::ostream& out, std::int64_t stripTop) {
  // Both limits run along the tile: neither says where the strip lies
  // vertically, so the caller does; the baseline leaves room for descenders.
  out << "<text id=\"" << id_i << "txt\" class=\"num-label\" x=\"" << xLimit_i.screenOffset() + xLimit_i.screenLength()
      << "\" y=\"" << stripTop - 10 << "\" text-anchor=\"end\">";
  if (!histogramAverage_i.empty()) writeText(out);
  out << "</text>\n";
}

void DataProcessorWaveNumerical::buildColourTable(PNGInterface<true>& image) {
  PNGColorMap& map = image.getColorMap();
  auto quantised = [](double c) { return std::clamp(std::floor(c * 255.0 + 0.5), 0.0, 255.0); };
  const double red = quantised(colour_i.red);
  const double green = quantised(colour_i.green);
  const double blue = quantised(colour_i.blue);
  for (int i = 0; i < 256; ++i) {
    const float f = 1.0f - static_cast<float>(i) / 255.0f;
    const auto r = static_cast<std::uint8_t>(f * red + (1.0f - f) * 255.0f);
    const auto g = static_cast<std::uint8_t>(f * green);
    const auto b = static_cast<std::uint8_t>(f * blue);
    const auto a = static_cast<std::uint8_t>(192 + i / 4);
    map.rgb[i][0] = r;
    map.rgb[i][1] = g;
    map.rgb[i][2] = b;
    map.alpha[i] = a;
    map.packed[i] = std::uint32_t(a) << 24 | std::uint32_t(b) << 16 | std::uint32_t(g) << 8 | r;
  }
  // Index 0 is the transparent background.
  map.rgb[0][0] = map.rgb[0][1] = map.rgb[0][2] = 0;
  map.alpha[0] = 0;
  map.packed[0] = 0;
}

void DataProcessorWaveNumerical::drawHistogram(PNGInterface<true>& image) {
  if (colourChanged_i) {
    buildColourTable(image);
    colourChanged_i = false;
  }
  if (histogramAverage_i.empty()) return;
  const Transformation& t = transformation_i;
  // The bins lie along the value axis, which runs across the tile: a column
  // of them stretched into the strip under the value would show a dozen
  // bins out of hundreds, and mostly none that holds a value.
  const std::int64_t length = t.height_i;
  image.getColorMap();  // the current layer exists before it is sized
  DataProcessorWavePNGBase::sizeAndClear(image, length, 1);

  float maximum = 1.0f;
  const std::vector<std::uint32_t>& counts = histogram_i.bins();
  if (counts.size() == histogramAverage_i.size()) {
    const float w = static_cast<float>(histogramWeight_i);
    for (std::size_t i = 0; i < counts.size(); ++i) {
      float& entry = histogramAverage_i[i];
      entry = static_cast<float>(counts[i]) * w + (1.0f - w) * entry;
      maximum = std::max(maximum, entry);
    }
  }
  restartHistogram();

  // Pixel i (from the left of the image) is bin i.
  std::vector<std::uint8_t>& plane = image.getColorMap().plane;
  const float scale = 200.0f / maximum;
  const std::size_t pixels = std::min(histogramAverage_i.size(), static_cast<std::size_t>(length));
  for (std::size_t i = 0; i < pixels; ++i) {
    const unsigned add = static_cast<unsigned>(static_cast<std::int64_t>(histogramAverage_i[i] * scale) % 256);
    plane[i] = static_cast<std::uint8_t>(std::min(255u, plane[i] + add));
  }

  if (physYScaling() == 0) return;
  const double v = mapped(lastValue_i / physYScaling());
  const std::int64_t o = pixelIndex(v * t.yScale_i + t.yOffset_i);
  if (o < 0 || o >= length) return;
  for (std::int64_t r = std::max<std::int64_t>(0, o - 1); r <= std::min(length - 1, o + 1); ++r) {
    plane[static_cast<std::size_t>(r)] = 255;
  }
}

}  // namespace norvex
