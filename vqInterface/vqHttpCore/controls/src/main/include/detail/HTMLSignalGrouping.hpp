#pragma once
// The signal tree of a figure: the signal groups of the figure's plot, each
// with its signals, sent to the browser's tree widget as JSON. The user
// selects a group or signal, shows or hides a wave, moves a signal into
// another or a new group, removes signals and groups and renames a group.
// The plot owns the groups and hands them over (setSignalGroups); the
// panel's id is the figure's id followed by "signalgroups".

#include "HTMLObjectBase.hpp"
#include "SignalGroup.hpp"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class LocalParameterString;

namespace detail {

// A new group name longer than this is refused: it is echoed into every
// tree the panel sends.
constexpr std::size_t kMaxGroupNameLength = 256;

// The signals the panel's second bound path names when it is set: the
// signal removed, or the signals of a removed group separated by commas.
std::vector<std::string> removedSignals(const std::string& value);

class HTMLSignalGrouping : public HTMLObjectBase {
public:
  using Groups = std::list<SignalGroup>;

  HTMLSignalGrouping(const std::string& id, const std::string& valueFormat, const std::string& eventHandler,
                     SessionContext* context);
  ~HTMLSignalGrouping() override;

  // Binds the selected signal of the plot: the id without "signalgroups",
  // followed by "p0".
  void init() override;
  // Adds the container of the browser's tree widget.
  void readAttributes(boost::property_tree::ptree& element) override;
  void onResize(std::int64_t, std::int64_t) override {}
  // The whole tree, when it changed or an enclosing object writes itself.
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  // Only the panel itself: it has no children of its own.
  void invalidate() override { markChanged(); }
  void action(const CmdParser& command) override;

  void onChangeSelectedSignal(const std::string& path);
  void setSignalGroups(const std::shared_ptr<Groups>& groups);

  const std::shared_ptr<Groups>& signalGroups() const { return groups_i; }
  const std::string& selectedSignalPath() const { return selectedPath_i; }
  // The page's paths in their order, then the selected-signal path when
  // the page does not bind it.
  std::vector<std::string> boundPaths() const;
  bool changed() const { return changed_i; }

private:
  void markTreeChanged();
  SignalGroup* findGroup(const std::string& name);
  // Sets the bound path at `position` to `value`; nothing when the panel
  // has fewer paths.
  void setBoundPath(std::size_t position, const std::string& value);
  // The command's groups, or null with a message when no plot handed its
  // groups over yet.
  Groups* groupsFor(const std::string& command);

  void deleteGroup(const std::string& name);
  void newGroup(const std::string& signal, const std::string& source);
  void moveSignal(const std::string& signal, const std::string& source, const std::string& target);
  void rename(const std::string& from, const std::string& to);
  void setActive(const std::string& signal, const std::string& flag);

  std::shared_ptr<Groups> groups_i;
  bool changed_i = false;
  std::shared_ptr<LocalParameterString> selectedSignal_i;
  std::string selectedPath_i;
};

}  // namespace detail
}  // namespace norvex
