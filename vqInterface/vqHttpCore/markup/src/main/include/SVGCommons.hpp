#pragma once
// Small pieces the page objects and plots share: the screen-coordinate clamp
// values, the transparent placeholder picture, the placeholder image element
// and the numeric forms of the named entities our texts use.

#include <cstdint>
#include <ostream>
#include <string>

namespace norvex {

// 0.8 times the largest signed 64-bit integer, as the plot code clamps
// screen coordinates; data on one of them lies off screen.
constexpr std::int64_t kScreenCoordinateMax = 7378697629483821056LL;
constexpr std::int64_t kScreenCoordinateMin = -7378697629483821056LL;

// A 1 x 1 fully transparent PNG as a data URI.
extern const char* const singleTransparentPixelPNG;

struct SVGImageElement {
  std::string id;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// One image element showing the transparent pixel, without a line break.
std::ostream& operator<<(std::ostream& out, const SVGImageElement& image);

// &Omega; &deg; &Theta; &plusmn; &lt; &gt; as numeric references (an SVG
// document knows no named entities); everything else unchanged.
std::string convertNamedEntities(const std::string& text);

}  // namespace norvex
