#pragma once
// The raster image of the web pages: named layers of 8-bit intensities, each
// with its own 256-entry palette. Drawing adds intensity (saturating at
// 255); the palettes turn it into colour when the image is written, either
// as a PNG data URI or as a run-length stream of RGBA words for a canvas.
// A pixel word holds red in bits 0-7, then green, blue and alpha: in memory
// and in every output the bytes red, green, blue, alpha.

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace norvex {

// One layer. The plane is stored column by column, each column's top row
// first: pixel (x, y), y counted up from the bottom row, is byte
// H·(x + 1) − y − 1.
class PNGColorMap {
public:
  PNGColorMap() { setGradient(0, 0, 255); }

  // From the colour (r, g, b) at intensity 0 to red at 255.
  void setGradient(int r, int g, int b) { setColorRange(r, g, b, 255, 0, 0); }
  // From (r0, g0, b0) to (r1, g1, b1); intensity 0 stays transparent black.
  void setColorRange(int r0, int g0, int b0, int r1, int g1, int b1);

  std::vector<std::uint8_t> plane;
  std::uint8_t alpha[256] = {};
  std::uint8_t rgb[256][3] = {};
  std::uint32_t packed[256] = {};
};

// The largest image side: the raster processors size their images within
// it, and the renderer places no image larger.
constexpr std::int64_t kMaxImageSide = 16384;

template <bool TrueColor>
class PNGInterface;

template <>
class PNGInterface<true> {
public:
  PNGInterface();

  // At least 1 × 1 pixels (a PNG cannot be smaller); every layer's plane is
  // resized to match, zero-filled when the size changed.
  void setSize(std::int64_t width, std::int64_t height);
  // setSize, then empty planes: every layer's when the size changed,
  // otherwise only the current one's.
  void setSizeCleared(std::int64_t width, std::int64_t height);
  std::int64_t width() const { return width_i; }
  std::int64_t height() const { return height_i; }

  // The layer that drawing addresses; an empty name selects "default".
  void setCurrentLayer(const std::string& name) { currentLayer_i = name; }
  const std::string& currentLayer() const { return currentLayer_i; }
  // The layer drawn in front of all others.
  void setTopLayer(const std::string& name) { topLayer_i = name; }
  const std::string& topLayer() const { return topLayer_i; }
  // The current layer, created (default palette, zero plane) when missing.
  PNGColorMap& getColorMap();
  const std::map<std::string, PNGColorMap>& layers() const { return layers_i; }

  // Adds value to every pixel of the segment in the current layer (y up),
  // saturating; whatever lies outside the image is clipped.
  void line(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint8_t value);
  void setLineValue(std::uint8_t value) { lineValue_i = value; }
  std::uint8_t lineValue() const { return lineValue_i; }
  // +1 leaves out the first pixel of an upward vertical run, −1 that of a
  // downward one; 0 draws both ends.
  void setLineMode(std::int32_t mode) { lineMode_i = mode; }

  void setCompressionLevel(std::int32_t level) { compressionLevel_i = level; }
  void setGamma(double gamma) { gamma_i = gamma; }
  double gamma() const { return gamma_i; }

  // "data:image/png;base64," and the PNG. A libpng failure frees its
  // structures and throws VQException; the image stays usable.
  void write(std::ostream& out);
  // Width and height (32-bit little-endian), then the pixels column by
  // column as run-length packets: n (1..255) and one word for n equal
  // pixels, or 0, m and m + 1 words given one by one.
  void writeRaw(std::ostream& out);

  // What the last write produced.
  const std::vector<std::uint8_t>& encoded() const { return encoded_i; }
  // The composited pixels of the last write, row after row from the top.
  const std::vector<std::uint32_t>& pixels() const { return pixels_i; }

  // Where libpng's output callback appends.
  std::vector<std::uint8_t>& encodedBuffer() { return encoded_i; }

private:
  void addRun(PNGColorMap& layer, std::size_t column, std::int64_t lo, std::int64_t hi, std::uint8_t value);
  void plot(PNGColorMap& layer, std::int64_t x, std::int64_t y, std::uint8_t value);
  void composite();

  std::string author_i;
  std::string description_i;
  std::string title_i;
  std::string software_i;
  std::vector<std::uint8_t> encoded_i;
  std::vector<std::uint32_t> pixels_i;
  std::map<std::string, PNGColorMap> layers_i;
  std::string topLayer_i;
  std::int64_t height_i = 1;
  std::int64_t lastRow_i = 0;
  std::int64_t width_i = 1;
  std::int64_t lastColumn_i = 0;
  std::int32_t bit_depth_ = 8;
  std::int32_t compressionLevel_i = 3;
  double gamma_i = 0.5;
  std::int32_t lineMode_i = 0;
  std::uint8_t lineValue_i = 0;
  std::string currentLayer_i;
};

}  // namespace norvex
