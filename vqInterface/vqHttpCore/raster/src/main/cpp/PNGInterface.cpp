#include "PNGInterface.hpp"

#include "Base64.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

// Pixel words go out as they lie in memory: red, green, blue, alpha.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel words are written from memory as RGBA bytes");

namespace norvex {

// ---- Palettes ----------------------------------------------------------------

void PNGColorMap::setColorRange(int r0, int g0, int b0, int r1, int g1, int b1) {
  // Single precision and truncation, so every palette is byte for byte the same.
  for (int i = 0; i < 256; ++i) {
    const float a = 1.0f + float(i) / -255.0f;
    const float b = 1.0f - a;
    const auto channel = [&](int s, int e) { return std::uint8_t(int(a * float(s) + b * float(e))); };
    rgb[i][0] = channel(r0, r1);
    rgb[i][1] = channel(g0, g1);
    rgb[i][2] = channel(b0, b1);
    alpha[i] = std::uint8_t((i >> 2) - 64);
    packed[i] = std::uint32_t(rgb[i][0]) | std::uint32_t(rgb[i][1]) << 8 | std::uint32_t(rgb[i][2]) << 16 |
                std::uint32_t(alpha[i]) << 24;
  }
  rgb[0][0] = rgb[0][1] = rgb[0][2] = 0;
  alpha[0] = 0;
  packed[0] = 0;
}

// ---- Layers and drawing ----------------------------------------------------------

namespace {

std::string metadata(const char* text) {
  std::string s(text);
  s.resize(256, '\0');
  return s;
}

}  // namespace

PNGInterface<true>::PNGInterface()
    : author_i(metadata("Tarnwick AG")),
      description_i(metadata("https://www.tarnwick.example")),
      title_i(metadata("Tarnwick AG")),
      software_i(metadata("Tarnwick Web Interface")) {}

void PNGInterface<true>::setSize(std::int64_t width, std::int64_t height) {
  width_i = std::max<std::int64_t>(1, width);
  height_i = std::max<std::int64_t>(1, height);
  lastColumn_i = width_i - 1;
  lastRow_i = height_i - 1;
  const std::size_t n = std::size_t(width_i * height_i);
  for (auto& [name, layer] : layers_i) {
    if (layer.plane.size() != n) layer.plane.assign(n, 0);
  }
}

void PNGInterface<true>::setSizeCleared(std::int64_t width, std::int64_t height) {
  const bool resized = width_i != std::max<std::int64_t>(1, width) || height_i != std::max<std::int64_t>(1, height);
  setSize(width, height);
  if (!resized) {
    std::vector<std::uint8_t>& plane = getColorMap().plane;
    std::fill(plane.begin(), plane.end(), 0);
    return;
  }
  // A layer of another shape but the same byte count keeps its plane in
  // setSize; every layer starts empty at a new size.
  for (auto& entry : layers_i) std::fill(entry.second.plane.begin(), entry.second.plane.end(), 0);
}

PNGColorMap& PNGInterface<true>::getColorMap() {
  if (currentLayer_i.empty()) {
    currentLayer_i = "default";
    PNGColorMap& layer = getColorMap();
    layer.setGradient(0, 0, 255);
    return layer;
  }
  const auto found = layers_i.find(currentLayer_i);
  if (found != layers_i.end()) return found->second;
  PNGColorMap& layer = layers_i[currentLayer_i];
  layer.plane.assign(std::size_t(width_i * height_i), 0);
  return layer;
}

void PNGInterface<true>::plot(PNGColorMap& layer, std::int64_t x, std::int64_t y, std::uint8_t value) {
  if (x < 0 || x >= width_i || y < 0 || y >= height_i) return;
  std::uint8_t& b = layer.plane[std::size_t(height_i * (x + 1) - y - 1)];
  b = std::uint8_t(std::min(255, b + value));
}

void PNGInterface<true>::addRun(PNGColorMap& layer, std::size_t column, std::int64_t lo, std::int64_t hi,
                                std::uint8_t value) {
  // One contiguous stretch of the column, top row first.
  std::uint8_t* p = layer.plane.data() + std::size_t(height_i) * (column + 1) - std::size_t(hi) - 1;
  for (std::int64_t n = hi - lo + 1; n > 0; --n, ++p) *p = std::uint8_t(std::min(255, *p + value));
}

namespace {

using Wide = unsigned __int128;

// The other coordinate's steps after k steps of Bresenham's walk along a
// segment of `major` steps and `minor` steps across: ⌊(2·minor·k + major) /
// 2·major⌋, exact for any 64-bit segment.
std::uint64_t stepsAcross(std::uint64_t minor, std::uint64_t major, std::uint64_t k) {
  const Wide product = Wide(minor) * k;
  const Wide whole = product / major;
  const Wide rest = product % major;
  return std::uint64_t(whole + (2 * rest >= major ? 1 : 0));
}

// The first and the last step k of a walk from `from` in direction `step`
// (±1) over `steps` steps that lands in [0, last]; false when none does.
bool visibleSteps(std::int64_t from, std::int64_t step, std::uint64_t steps, std::int64_t last, std::uint64_t& first,
                  std::uint64_t& final) {
  const __int128 start = from;
  const __int128 lo = step > 0 ? -start : start - last;
  const __int128 hi = step > 0 ? last - start : start;
  if (hi < 0 || lo > __int128(steps)) return false;
  first = std::uint64_t(std::max<__int128>(0, lo));
  final = std::uint64_t(std::min<__int128>(steps, hi));
  return first <= final;
}

}  // namespace

void PNGInterface<true>::line(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint8_t value) {
  if ((y0 < 0 && y1 < 0) || (y0 > lastRow_i && y1 > lastRow_i)) return;
  if (bit_depth_ != 8) VQ_THROW(VQException("PNG line drawing needs 8 bits per channel."));
  PNGColorMap& layer = getColorMap();
  std::int64_t x = x0;
  if (x0 != x1) {
    const double s = (double(y1) - double(y0)) / (double(x1) - double(x0));
    if (std::fabs(double(lastRow_i) / s) < 0.5) {
      // Climbs the whole height within half a pixel: one column.
      const double c = double(x0) - std::round(double(y0) / s);
      if (c >= double(width_i)) return;
      x = c < 0 ? 0 : std::int64_t(c);
    } else {
      // Bresenham's walk with its error term in closed form: the steps that
      // land outside the image are never taken, so the work is bounded by
      // the image however far the ends lie.
      const std::uint64_t ax = x1 >= x0 ? std::uint64_t(x1) - std::uint64_t(x0) : std::uint64_t(x0) - std::uint64_t(x1);
      const std::uint64_t ay = y1 >= y0 ? std::uint64_t(y1) - std::uint64_t(y0) : std::uint64_t(y0) - std::uint64_t(y1);
      const std::int64_t sx = x1 >= x0 ? 1 : -1;
      const std::int64_t sy = y1 >= y0 ? 1 : -1;
      std::uint64_t first = 0;
      std::uint64_t final = 0;
      if (ay < ax) {
        // One pixel a column.
        if (!visibleSteps(x0, sx, ax, lastColumn_i, first, final)) return;
        for (std::uint64_t k = first; k <= final; ++k) {
          const __int128 across = __int128(stepsAcross(ay, ax, k));
          plot(layer, std::int64_t(x0 + sx * __int128(k)), std::int64_t(y0 + sy * across), value);
        }
      } else {
        // One pixel a row.
        if (!visibleSteps(y0, sy, ay, lastRow_i, first, final)) return;
        for (std::uint64_t k = first; k <= final; ++k) {
          const __int128 across = __int128(stepsAcross(ax, ay, k));
          plot(layer, std::int64_t(x0 + sx * across), std::int64_t(y0 + sy * __int128(k)), value);
        }
      }
      return;
    }
  } else if (x0 < 0) {
    return;
  }
  if (x >= width_i) return;
  std::int64_t lo = std::min(y0, y1);
  std::int64_t hi = std::max(y0, y1);
  if (lineMode_i == 1 && y0 <= y1) lo = y0 + 1;
  if (lineMode_i == -1 && y0 > y1) hi = y0 - 1;
  hi = std::min(hi, lastRow_i);
  lo = std::max<std::int64_t>(lo, 0);
  if (hi < lo) return;
  addRun(layer, std::size_t(x), lo, hi, value);
}

// ---- Compositing -------------------------------------------------------------------

namespace {

// The colour of plane positions visited one after another; recomputed only
// when some layer's index differs from the previous position's.
class LayerCompositor {
public:
  LayerCompositor(const std::map<std::string, PNGColorMap>& layers, const std::string& top) {
    const auto front = layers.find(top);
    if (front != layers.end()) layers_i.push_back(&front->second);
    for (const auto& [name, layer] : layers) {
      if (name != top) layers_i.push_back(&layer);
    }
    cached_i.assign(layers_i.size(), 0);
  }

  std::uint32_t at(std::size_t p) {
    bool differs = false;
    for (std::size_t k = 0; k < layers_i.size(); ++k) {
      const std::uint8_t index = layers_i[k]->plane[p];
      if (index != cached_i[k]) {
        cached_i[k] = index;
        differs = true;
      }
    }
    if (differs) last_i = layers_i.size() == 1 ? layers_i[0]->packed[cached_i[0]] : blend();
    return last_i;
  }

private:
  // Front to back, in single precision.
  std::uint32_t blend() const {
    float A = 0, R = 0, G = 0, B = 0;
    for (std::size_t k = 0; k < layers_i.size(); ++k) {
      const PNGColorMap& layer = *layers_i[k];
      const std::uint8_t i = cached_i[k];
      if (layer.alpha[i] == 0) continue;
      const float t = (float(layer.alpha[i]) / 255.0f) * (1.0f - A);
      const float next = A + t;
      R = (R * A + float(layer.rgb[i][0]) * (t / 255.0f)) / next;
      G = (G * A + float(layer.rgb[i][1]) * (t / 255.0f)) / next;
      B = (B * A + float(layer.rgb[i][2]) * (t / 255.0f)) / next;
      A = next;
    }
    return (std::uint32_t(R * 255.0f) & 0xFF) | (std::uint32_t(G * 255.0f) & 0xFF) << 8 |
           (std::uint32_t(B * 255.0f) & 0xFF) << 16 | std::uint32_t(A * 255.0f) << 24;
  }

  std::vector<const PNGColorMap*> layers_i;
  std::vector<std::uint8_t> cached_i;
  std::uint32_t last_i = 0;
};

// Packets of equal pixels and of pixels given one by one.
class RunLengthWriter {
public:
  explicit RunLengthWriter(std::string& out) : out_i(out) {}

  void first(std::uint32_t colour) { pending_i = colour; }

  void next(std::uint32_t colour) {
    const bool same = colour == pending_i;
    switch (open_i) {
      case Open::none:
        if (same) {
          openRun();
        } else {
          openLiteral();
        }
        break;
      case Open::run:
        if (same && count_i < 255) {
          ++count_i;
          return;
        }
        closeRun();
        break;
      case Open::literal:
        if (same) {
          closeLiteral();
          openRun();
          break;
        }
        word(pending_i);
        if (++count_i == 256) closeLiteral();
        break;
    }
    pending_i = colour;
  }

  void finish() {
    switch (open_i) {
      case Open::none:
        out_i += char(1);
        word(pending_i);
        break;
      case Open::run: closeRun(); break;
      case Open::literal:
        word(pending_i);
        ++count_i;
        closeLiteral();
        break;
    }
  }

private:
  enum class Open { none, run, literal };

  void word(std::uint32_t colour) { out_i.append(reinterpret_cast<const char*>(&colour), 4); }
  void openRun() {
    open_i = Open::run;
    countAt_i = out_i.size();
    out_i += char(0);
    word(pending_i);
    count_i = 2;
  }
  void closeRun() {
    out_i[countAt_i] = char(count_i);
    open_i = Open::none;
  }
  void openLiteral() {
    open_i = Open::literal;
    out_i += char(0);
    countAt_i = out_i.size();
    out_i += char(0);
    word(pending_i);
    count_i = 1;
  }
  void closeLiteral() {
    out_i[countAt_i] = char(count_i - 1);
    open_i = Open::none;
  }

  std::string& out_i;
  Open open_i = Open::none;
  std::size_t countAt_i = 0;
  std::uint32_t count_i = 0;
  std::uint32_t pending_i = 0;
};

void appendLittleEndian(std::string& out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out += char((v >> (8 * k)) & 0xFF);
}

}  // namespace

void PNGInterface<true>::composite() {
  const std::size_t w = std::size_t(width_i);
  const std::size_t h = std::size_t(height_i);
  pixels_i.resize(w * h);
  LayerCompositor compositor(layers_i, topLayer_i);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) pixels_i[y * w + x] = compositor.at(x * h + y);
  }
}

void PNGInterface<true>::writeRaw(std::ostream& out) {
  const std::size_t n = std::size_t(width_i * height_i);
  std::string raw;
  raw.reserve(8 + 5 * n);
  appendLittleEndian(raw, std::uint32_t(width_i));
  appendLittleEndian(raw, std::uint32_t(height_i));
  if (n != 0) {
    LayerCompositor compositor(layers_i, topLayer_i);
    RunLengthWriter packets(raw);
    packets.first(compositor.at(0));
    for (std::size_t p = 1; p < n; ++p) packets.next(compositor.at(p));
    packets.finish();
  }
  out.write(raw.data(), std::streamsize(raw.size()));
}

// ---- PNG -------------------------------------------------------------------------

namespace {

// What a libpng error leaves behind; nothing here has a destructor, since
// the error jumps back over it.
struct PNGFailure {
  char message[256];
};

void onError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PNGFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp message) { VQLOG(warning) << "PNG image: " << message; }

void user_write_data(png_structp png, png_bytep data, std::size_t length) {
  auto* image = static_cast<PNGInterface<true>*>(png_get_io_ptr(png));
  bool full = false;
  try {
    auto& encoded = image->encodedBuffer();
    encoded.insert(encoded.end(), data, data + length);
  } catch (const std::bad_alloc&) {
    full = true;
  }
  // Outside the handler: the error jumps back to the writer.
  if (full) png_error(png, "no memory for the encoded image");
}

void user_flush_data(png_structp) {}

// Frees whatever libpng allocated, also after an error.
struct WriteStructures {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteStructures() {
    if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  }
};

struct EncodeInput {
  PNGInterface<true>* image;
  png_uint_32 width;
  png_uint_32 height;
  int compressionLevel;
  double gamma;
  png_time time;
  png_text* texts;
  int textCount;
  png_bytepp rows;
};

// Everything libpng may fail in; false after an error. Only plain data
// lives here, so the jump back skips no destructor.
bool encode(png_structp png, png_infop info, EncodeInput& in) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, in.image, user_write_data, user_flush_data);
  png_set_compression_level(png, in.compressionLevel);
  png_set_gAMA(png, info, in.gamma);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_IHDR(png, info, in.width, in.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_tIME(png, info, &in.time);
  png_set_text(png, info, in.texts, in.textCount);
  png_write_info(png, info);
  png_write_image(png, in.rows);
  png_write_end(png, info);
  return true;
}

}  // namespace

void PNGInterface<true>::write(std::ostream& out) {
  encoded_i.clear();
  if (gamma_i < 0.1) gamma_i = 0.5;
  composite();
  std::vector<png_bytep> rows(static_cast<std::size_t>(height_i));
  for (std::size_t y = 0; y < rows.size(); ++y) {
    rows[y] = reinterpret_cast<png_bytep>(pixels_i.data() + y * std::size_t(width_i));
  }

  PNGFailure failure{};
  WriteStructures structures;
  structures.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onError, onWarning);
  if (structures.png == nullptr) VQ_THROW(VQException("PNG image: libpng refused to create its write structure."));
  structures.info = png_create_info_struct(structures.png);
  if (structures.info == nullptr) VQ_THROW(VQException("PNG image: libpng refused to create its info structure."));

  EncodeInput in{};
  in.image = this;
  in.width = png_uint_32(width_i);
  in.height = png_uint_32(height_i);
  in.compressionLevel = compressionLevel_i;
  in.gamma = gamma_i;
  const std::time_t now = std::time(nullptr);
  png_convert_from_time_t(&in.time, now);
  char created[29] = {};
  png_convert_to_rfc1123_buffer(created, &in.time);
  char titleKey[] = "Title", authorKey[] = "Author", descriptionKey[] = "Description", createdKey[] = "Creation Time",
       softwareKey[] = "Software";
  png_text texts[5] = {};
  const std::pair<char*, const char*> entries[5] = {{titleKey, title_i.c_str()},
                                                    {authorKey, author_i.c_str()},
                                                    {descriptionKey, description_i.c_str()},
                                                    {createdKey, created},
                                                    {softwareKey, software_i.c_str()}};
  for (int k = 0; k < 5; ++k) {
    texts[k].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[k].key = entries[k].first;
    texts[k].text = const_cast<char*>(entries[k].second);
  }
  in.texts = texts;
  in.textCount = 5;
  in.rows = rows.data();
  if (!encode(structures.png, structures.info, in)) {
    encoded_i.clear();
    VQ_THROW(VQException("PNG image of " + std::to_string(width_i) + " x " + std::to_string(height_i) +
                         " pixels: " + failure.message));
  }
  out << "data:image/png;base64," << base64(encoded_i.data(), encoded_i.size());
}

}  // namespace norvex
