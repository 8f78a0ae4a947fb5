#pragma once
// The zoom FFT tab: one zoom FFT module of the session, driven through its
// accessor, and one spectrum plot. Its controls choose the spectrum shown
// (form, power, density, absolute frequency, filter compensation,
// averaging), run single or endless measurements on a list of
// demodulators, and set a demodulator's rate from its filter. A refused
// input or a module's message goes to the tab's status path and leaves the
// tab runnable instead of failing the poll.

#include "detail/HTMLFigureModuleTab.hpp"
#include "detail/SVGPlotZoomFFT.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class ModuleAccessorBase;

namespace impl {

class HTMLFigureZoomFFT : public HTMLFigureModuleTab {
public:
  HTMLFigureZoomFFT(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                    SessionContext* context);
  ~HTMLFigureZoomFFT() override;

  // ---- Page-object operations
  void init() override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void saveSettings(boost::property_tree::ptree& node) override;
  void loadSettings(const boost::property_tree::ptree& node, int version) override;

  // ---- The measurement
  void startRun() override;
  void applyRunMode() override;

  // ---- Change handlers
  void onChangeModuleUpdate(const std::string& path);
  void onChangeResult(const std::string& path);
  void onChangeDemodulator(const std::string& path);
  void onChangeSignal(const std::string& path);
  void onChangeMode(const std::string& path);
  void onChangePower(const std::string& path);
  void onChangeAbsolute(const std::string& path);
  void onChangeCompensation(const std::string& path);
  void onChangeFilter(const std::string& path);
  void onChangeAvgFilter(const std::string& path);
  void onChangeRateAuto(const std::string& path);

  // ---- Pure rules of the tab
  // "zoomFFT", then "Pwr" with power, "BWN" when normalize is 1, then the
  // form of the mode: "XY", "R", "Theta", "Freq", else "df".
  static std::string signalName(bool power, std::int64_t normalize, std::int64_t mode);
  // The highest demodulator rate of a device family.
  static double maximumRate(std::uint64_t family);
  // 4 × the 3 dB bandwidth × 2^(40 / (6 × order)), at most the family's
  // maximum (also when the product is no number); "Illegal order for
  // demodulator." for an order the filter does not take.
  static double automaticRate(std::int64_t order, double timeConstant, std::uint64_t family);
  // The entries of a list "0,2" (adjacent commas count as one).
  static std::vector<std::string> demodulatorList(const std::string& text);
  // A demodulator number in decimal: the only entries that make paths (the
  // browser sends the list as text).
  static bool isDemodulatorIndex(const std::string& entry);

  // ---- Read access (tests and the page)
  const std::shared_ptr<SVGPlotZoomFFT>& plot() const { return plot_i; }
  std::int64_t userFilterWeight() const { return userFilterWeight_i; }

private:
  void bindParameters();
  void setAveragingOfWaves(bool restart);
  // The entries of the demodulator list that are demodulator numbers; the
  // others are logged and left out.
  std::vector<std::string> demodulatorIndices() const;

  std::shared_ptr<SVGPlotZoomFFT> plot_i;
  std::int64_t userFilterWeight_i = 10;

  std::shared_ptr<LocalParameterInt> bit_i;
  std::shared_ptr<LocalParameterInt> mode_i;
  std::shared_ptr<LocalParameterDouble> overlap_i;
  std::shared_ptr<LocalParameterBool> absolute_i;
  std::shared_ptr<LocalParameterBool> compensation_i;
  std::shared_ptr<LocalParameterString> demodulator_i;
  std::shared_ptr<LocalParameterDouble> center_i;
  std::shared_ptr<LocalCallbackProxy> resultProxy_i;
  std::vector<std::shared_ptr<LocalParameterDouble>> rates_i;
  std::vector<std::shared_ptr<LocalParameterDouble>> timeConstants_i;
  std::vector<std::shared_ptr<LocalParameterInt>> orders_i;
  std::shared_ptr<LocalParameterInt> filterWeight_i;
  std::shared_ptr<LocalParameterInt> avgFilter_i;
  std::shared_ptr<LocalParameterBool> avgFilterReset_i;
  std::shared_ptr<LocalParameterBool> rateAuto_i;
  std::shared_ptr<LocalParameterDouble> cursorX1_i;
  std::shared_ptr<LocalParameterDouble> cursorX2_i;
  std::shared_ptr<LocalParameterInt> normalize_i;
  std::shared_ptr<LocalParameterBool> power_i;
};

}  // namespace impl
}  // namespace norvex
