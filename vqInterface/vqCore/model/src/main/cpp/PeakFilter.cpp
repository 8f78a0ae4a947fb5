#include "PeakFilter.hpp"

#include "PathIndex.hpp"
#include "VQAPIException.hpp"

#include <limits>

namespace norvex {

double PeakFilter::getPos(std::size_t i) const {
  return i < peaks_i.size() ? peaks_i[i].pos : std::numeric_limits<double>::quiet_NaN();
}

double PeakFilter::getHeight(std::size_t i) const {
  return i < peaks_i.size() ? peaks_i[i].height : std::numeric_limits<double>::quiet_NaN();
}

double PeakFilter::getParameter(const std::string& name) const {
  // The index is read first, so a name without one fails there whatever its word.
  const std::size_t index = extractIndexFromPathLevel(name, 1);
  const std::string word = name.substr(0, name.find('/'));
  if (word == "pos") return getPos(index);
  if (word == "height") return getHeight(index);
  VQ_THROW(VQAPIException("Illegal parameter name " + name + "."));
}

}  // namespace norvex
