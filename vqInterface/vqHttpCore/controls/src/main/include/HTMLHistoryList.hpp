#pragma once
// The list of the results a measurement module keeps in its history (the
// sweeper's sweeps, the software trigger's shots): one row per result with a
// show/hide toggle, a name and a colour. It follows the module's history
// node; names, colours and visibility changed in the browser go back to the
// module as wave properties, and the figure's plots are redrawn.

#include "HTMLObjectBase.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class ModuleAccessorBase;
struct vqWaveProperty;
template <class T>
class vqData;

namespace detail {

// At most this many entries; more than this many queued changes are sent
// as one full listing.
constexpr std::int64_t kMaxHistoryLength = 100;
constexpr std::uint32_t kHistoryEntryColor = 0xCD7F7F7F;

class HTMLHistoryList : public HTMLObjectBase {
public:
  struct Option {
    Option(std::uint64_t waveId, const std::string& entryId, std::uint32_t nameNumber);
    std::string id;
    std::uint64_t waveId;
    std::string name;
    bool selected = false;
    std::uint32_t color = kHistoryEntryColor;
    bool active = true;
  };
  using OptionPtr = std::shared_ptr<Option>;
  using Queue = std::deque<OptionPtr>;

  HTMLHistoryList(const std::string& id, const std::string& typeName, const std::string& parentId,
                  SessionContext* context);

  // Binds the module's history, the browser's command path, the clear path
  // and the length path.
  void subscribeModule(const std::shared_ptr<ModuleAccessorBase>& module, const std::string& historyPath,
                       const std::string& listPath, const std::string& clearPath, const std::string& lengthPath);
  // A plot of the owning figure, redrawn when the shown results change.
  void addPlot(const std::shared_ptr<HTMLObjectBase>& plot);
  OptionPtr selectedEntry() const;
  void clearHistory();
  // Runs after the user renamed entries: an owner that shows a name of
  // its own follows. An empty function ends that.
  void onRenamed(std::function<void()> listener) { renamed_i = std::move(listener); }

  void onUpdateHistory(const std::string& path);
  void onChangeHistory(const std::string& path);
  void onClearHistory(const std::string& path);
  void onChangeHistoryLength(const std::string& path);

  void init() override {}
  void onResize(std::int64_t, std::int64_t) override {}
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void saveSettings(boost::property_tree::ptree& tree) override;
  void loadSettings(const boost::property_tree::ptree& tree, int format) override;

  const Queue& entries() const { return entries_i; }
  std::int64_t historyLength() const { return historyLength_i; }

  // "#RRGGBB" of the low 24 bits.
  static std::string colorText(std::uint32_t color);
  // "#rrggbb" or "0xrrggbb" (hex digits up to the first other character),
  // opaque; 0xFF000000 for text that starts with no hex number.
  static std::uint32_t parseColor(const std::string& text);

private:
  std::uint32_t nextNameNumber();
  std::string nextEntryId();
  vqData<vqWaveProperty>* historyNode() const;
  vqWaveProperty* findWaveProperty(std::uint64_t waveId) const;
  Queue::iterator findByWaveId(std::uint64_t waveId);
  Queue::iterator findById(const std::string& id);
  void sendProperties(const std::vector<vqWaveProperty>& properties);
  // Each queued entry's property changed by `apply`, then all sent.
  void applyToProperties(const Queue& queue, void (*apply)(const Option&, vqWaveProperty&));
  void applyActive(const Queue& queue);
  void applyColors(const Queue& queue);
  void applyName(const Option& entry);
  vqWaveProperty* applyEntryColor(const Option& entry);
  bool limitLength(bool notify);
  // The `count` oldest entries leave the list; they are returned.
  Queue dropOldest(std::size_t count);
  void redrawPlots();
  void writeRow(std::ostream& out, const Option& entry) const;
  void writeEntries(std::ostream& out, const Queue& queue, const std::string& type) const;
  void writeAll(std::ostream& out);

  std::shared_ptr<ModuleAccessorBase> module_i;
  Queue entries_i;
  Queue added_i;
  Queue deleted_i;
  Queue changed_i;
  std::uint32_t entryCounter_i = 0;
  std::uint32_t nameCounter_i = 0;
  std::shared_ptr<LocalCallbackProxy> updateProxy_i;
  std::shared_ptr<LocalParameterInt> lengthParam_i;
  std::shared_ptr<LocalCallbackProxy> changeProxy_i;
  std::shared_ptr<LocalCallbackProxy> clearProxy_i;
  std::vector<std::weak_ptr<HTMLObjectBase>> plots_i;
  std::string historyPath_i;
  // The results the module's history held when the list was last emptied,
  // sorted: they stay out of the list while the module keeps them. Ids, not
  // a newest one: a device started again counts its time stamps anew.
  std::vector<std::uint64_t> clearedIds_i;
  bool fullRewrite_i = false;
  std::int64_t historyLength_i = kMaxHistoryLength;
  std::function<void()> renamed_i;
};

}  // namespace detail
}  // namespace norvex
