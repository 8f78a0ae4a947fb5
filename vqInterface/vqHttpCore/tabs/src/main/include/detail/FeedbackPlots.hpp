#pragma once
// The plots of the feedback tabs and their waves. The Bode plot shows the
// PLL advisor's response against frequency: a PLL tab stacks two of them,
// amplitude (in dB) over phase, on one frequency axis whose buttons, cursors
// and gestures go to the tab. The PID plot shows the PID advisor's chosen
// response. Both waves read the advisor's latest results through the tab's
// module accessor.

#include "NodePropertyManager.hpp"
#include "SVGWave.hpp"
#include "detail/SVGPlotSharedAxis.hpp"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

class HTMLFigureBase;
class ModuleAccessorBase;

namespace impl {

class SVGPlotBode : public SVGPlotSharedAxis {
public:
  // `figure` owns the plot and `accessor`, and outlives both; `index` is the
  // PLL's number. The amplitude plot has no frequency labels and no
  // horizontal buttons; the phase plot below it carries both.
  SVGPlotBode(const std::string& id, const std::string& typeWord, const std::string& figureName, HTMLFigureBase* figure,
              SessionContext* context, ModuleAccessorBase* accessor, std::uint64_t index, bool amplitude);

  void init() override;
  void onResize(std::int64_t previousWidth, std::int64_t previousHeight) override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void createControls() override;
  void createControlsY() override;
  std::shared_ptr<SVGWaveBase> createWave(const std::string& id, const PathSignalPair& pair) override;

  bool amplitude() const { return amplitude_i; }

private:
  std::uint64_t index_i;
  bool amplitude_i;
};

class SVGPlotPid : public SVGPlotBase {
public:
  SVGPlotPid(const std::string& id, const std::string& typeWord, const std::string& figureName, HTMLFigureBase* figure,
             SessionContext* context, ModuleAccessorBase* accessor);

  void init() override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  std::shared_ptr<SVGWaveBase> createWave(const std::string& id, const PathSignalPair& pair) override;
  DAQNodeTree& getNodeTree() override;

private:
  ModuleAccessorBase* accessor_i;
};

// One response signal of an advisor: "R", "Theta" or "X" of its result
// cluster under the node key of the wave's path.
class SVGWaveAdvisor : public SVGWave {
public:
  // `moduleWord` is the advisor's path word ("pllAdvisor").
  SVGWaveAdvisor(const std::string& id, const std::string& typeWord, const std::string& parentId,
                 SessionContext* context, impl::EventHandlerPan* panHandler, SVGPlotBase* plot, Limit* hLimit,
                 Limit* vLimit, const PathSignalPair& pair, ModuleAccessorBase& accessor,
                 const std::string& moduleWord);

  void writeTextData(std::ostream& out) override;
  DAQNodeTree& getNodeTree() override;
  void onVLimitChanged(const Limit& limit, bool full) override { followVerticalLimit(limit, full); }
  void setAveraging(std::int64_t, bool, bool) override {}

  // The key of `path` in the advisor's result tree: the rest from the slash
  // that ends the first "/<moduleWord>/", else the whole path.
  static std::string moduleNodeKey(const std::string& path, const std::string& moduleWord);

protected:
  std::string nodeKey() const override { return moduleNodeKey(pair_i.path, moduleWord_i); }
  // Converts the result and draws it; false when there is no such result
  // (or, with `skipEmpty`, it holds no data yet).
  bool drawResult(ResponseChunk& chunk, bool skipEmpty);

  ModuleAccessorBase* moduleAccessor_i;
  std::string moduleWord_i;
};

class SVGWaveBode : public SVGWaveAdvisor {
public:
  SVGWaveBode(const std::string& id, const std::string& typeWord, const std::string& parentId, SessionContext* context,
              impl::EventHandlerPan* panHandler, SVGPlotBase* plot, Limit* hLimit, Limit* vLimit,
              const PathSignalPair& pair, ModuleAccessorBase& accessor)
      : SVGWaveAdvisor(id, typeWord, parentId, context, panHandler, plot, hLimit, vLimit, pair, accessor,
                       "pllAdvisor") {}
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  static std::string moduleNodeKey(const std::string& path) {
    return SVGWaveAdvisor::moduleNodeKey(path, "pllAdvisor");
  }
};

// An advisor's signal properties with its results named after what they
// show: the table knows no result node and would name each one "signal".
class AdvisorResultNames : public NodePropertyManagerBase {
public:
  AdvisorResultNames(const NodePropertyManagerBase& advisor, std::string name)
      : advisor_i(advisor), name_i(std::move(name)) {}
  std::vector<std::string> listSignals(const std::string& path) const override { return advisor_i.listSignals(path); }
  long getPropertyInt(const std::string& path, const std::string& property, long defaultValue) const override {
    return advisor_i.getPropertyInt(path, property, defaultValue);
  }
  double getPropertyDouble(const std::string& path, const std::string& property, double defaultValue) const override {
    return advisor_i.getPropertyDouble(path, property, defaultValue);
  }
  bool getPropertyBool(const std::string& path, const std::string& property, bool defaultValue) const override {
    return advisor_i.getPropertyBool(path, property, defaultValue);
  }
  // A result node's (a path without a signal) display name is the given name.
  std::string getPropertyString(const std::string& path, const std::string& property,
                                const std::string& defaultValue) const override;

private:
  const NodePropertyManagerBase& advisor_i;
  std::string name_i;
};

class SVGWavePid : public SVGWaveAdvisor {
public:
  SVGWavePid(const std::string& id, const std::string& typeWord, const std::string& parentId, SessionContext* context,
             impl::EventHandlerPan* panHandler, SVGPlotBase* plot, Limit* hLimit, Limit* vLimit,
             const PathSignalPair& pair, ModuleAccessorBase& accessor);
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  // The legend names the response "PID model R", beside "Demodulator 1 R" of the other views.
  const NodePropertyManagerBase& getPropertyManager() const override { return names_i; }
  static std::string moduleNodeKey(const std::string& path) {
    return SVGWaveAdvisor::moduleNodeKey(path, "pidAdvisor");
  }

private:
  AdvisorResultNames names_i;
};

}  // namespace impl
}  // namespace norvex
