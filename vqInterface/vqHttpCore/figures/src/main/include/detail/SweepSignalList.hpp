#pragma once
// The signal list of the sweeper tab: which results the three plots show,
// in which form (rms, power, normalised to the bandwidth) and against which
// reference sweep of the history. The list is text of the browser's:
// "<module path><device node>.<signal>" entries joined by commas.

#include "HTMLHistoryList.hpp"
#include "Subscriber.hpp"
#include "detail/SVGPlotSweep.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace norvex {
namespace impl {

class HTMLFigureSweep;

class SweepSignalList {
public:
  // A signal-list entry below the session's device, else empty.
  using OwnDeviceEntry = std::function<std::string(const std::string&)>;
  // Told after the plots follow a new list whether any entry is left.
  using ListChanged = std::function<void(bool any)>;

  // `plots` and `history` are the tab's members and outlive this part.
  SweepSignalList(SessionContext* context, const std::string& tabId, const std::string& modulePath,
                  const std::vector<std::shared_ptr<SVGPlotSweep>>& plots,
                  const std::shared_ptr<detail::HTMLHistoryList>& history, OwnDeviceEntry ownDeviceEntry,
                  ListChanged listChanged);

  // ---- Change handlers
  void onChangeGroupSelect(const std::string& path);
  void onChangeSignalToAdd(const std::string& path);
  void onChangeSignalAdd(const std::string& path);
  void onChangeSignalDelete(const std::string& path);
  void onChangeSignalActive(const std::string& path);
  void onChangeSignal(const std::string& path);
  void onChangeRMS(const std::string& path);
  void onChangeReferenceWave(const std::string& path);
  void onChangeEnableReferenceWave(const std::string& path);
  // After a rename in the history list the reference box shows the
  // reference sweep's name as it is now.
  void onReferenceRenamed();

  // "Rms" or "Pwr" (by the rms selection), "BWN" when normalised, "Cal"
  // with a reference, in this order.
  std::string signalSuffix() const;
  // The signals of the amplitude and the phase plot for a signal name.
  static std::pair<std::string, std::string> pairedSignals(const std::string& name);
  // `name` without any of the display words.
  static std::string stripSignalSuffix(const std::string& name);

private:
  // The tab binds these in its table of controls, saves and loads them.
  friend class HTMLFigureSweep;

  void selectSignalInPlots(const std::string& entry);

  SessionContext* context_i;
  std::string tabId_i;
  std::string modulePath_i;
  const std::vector<std::shared_ptr<SVGPlotSweep>>& plots_i;
  const std::shared_ptr<detail::HTMLHistoryList>& history_i;
  OwnDeviceEntry ownDeviceEntry_i;
  ListChanged listChanged_i;
  detail::HTMLHistoryList::OptionPtr referenceEntry_i;
  std::shared_ptr<LocalParameterInt> rms_i;
  std::shared_ptr<LocalParameterInt> normalize_i;
  std::shared_ptr<LocalParameterBool> enableref_i;
  std::shared_ptr<LocalParameterString> refname_i;
  std::shared_ptr<LocalParameterBool> referencewave_i;
  std::shared_ptr<LocalParameterString> selectedsignal_i;
  std::shared_ptr<LocalParameterString> signaltoadd_i;
  std::shared_ptr<LocalParameterString> channeltoadd_i;
  std::shared_ptr<LocalParameterBool> signaladd_i;
  std::shared_ptr<LocalParameterString> groupselect_i;
  std::shared_ptr<LocalParameterString> signaldelete_i;
  std::shared_ptr<LocalParameterString> signalactive_i;
  std::shared_ptr<LocalParameterString> signalselect_i;
};

}  // namespace impl
}  // namespace norvex
