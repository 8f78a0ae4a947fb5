#pragma once
// The peaks a wave processor found in the visible part of its wave, as the
// plot's math panel and the peak markers read them.

#include <cstddef>
#include <string>
#include <vector>

namespace norvex {

class PeakFilter {
public:
  struct Peak {
    double pos;
    double height;
  };

  void clearPeaks() { peaks_i.clear(); }
  void setMaxPeaks(std::size_t n) { maxPeaks_i = n; }
  std::size_t getMaxPeaks() const { return maxPeaks_i; }
  // Factors applied to every peak stored from now on.
  void setScales(double posScale, double heightScale) {
    posScale_i = posScale;
    heightScale_i = heightScale;
  }
  void addPeak(double pos, double height) { peaks_i.push_back({pos * posScale_i, height * heightScale_i}); }
  std::size_t getPeakCount() const { return peaks_i.size(); }
  // NaN for an index past the stored peaks.
  double getPos(std::size_t i) const;
  double getHeight(std::size_t i) const;
  // "pos/<n>" or "height/<n>".
  double getParameter(const std::string& name) const;
  std::vector<Peak>& peaks() { return peaks_i; }
  const std::vector<Peak>& peaks() const { return peaks_i; }

private:
  std::size_t maxPeaks_i = 10;
  std::vector<Peak> peaks_i;
  double posScale_i = 1.0;
  double heightScale_i = 1.0;
};

}  // namespace norvex
