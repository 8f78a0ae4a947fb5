#pragma once
// What the page sets and shows of the session's recording: whether it
// records, which nodes, in which file format, how many seconds of data one
// request may hold, and where the save engine writes and how much it has
// written. The page root keeps the nodes and the file format in settings
// files, and is subscribed to the nodes, which keeps them polled.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace norvex {

class LocalParameterBool;
class LocalParameterInt;
class LocalParameterString;
class SessionContext;
class SubscriberBase;

namespace detail {

class MessageArea;

class StreamingControls {
public:
  explicit StreamingControls(SessionContext& context);
  // Its paths, the callbacks owned by `root`, which the nodes become the
  // paths of; a refused buffer size is said in `messages`.
  void bind(SubscriberBase& root, MessageArea& messages);

  // Recording is on and has nodes to record: a switch-on without nodes
  // records nothing and is refused. A view-only session records nothing.
  bool recording() const;
  // The file format cannot change while a recording runs. A switch-on
  // without nodes is switched off again, with the reason beside Record.
  void onChangeStreamingEnabled(const std::string& path);
  // Nodes chosen after a refusal take its reason away. The root's own paths
  // only become the nodes: re-attaching the page's fields would hand them
  // their paths' states again over what their rules set. A node kept in the
  // list stays subscribed, so a running recording of it goes on without a
  // gap.
  void onChangeStreamingNodes(const std::string& path);
  // The session's saves and every module write the chosen format.
  void onChangeStreamingFileFormat(const std::string& path);
  // The request deadline moves by the change of the buffer size, saturating:
  // a size from the page must not wrap it. A size below one second is
  // refused: the size stays, and the message area says so.
  void onChangeRequestBufferSize(const std::string& path);
  // Whether the nodes text names at least one node: the text as the page
  // set it, also where the change of the nodes is not told yet. Record and
  // the nodes set in one poll are told in the order of their paths, Record
  // first.
  bool hasNodes() const;
  // The nodes text split at commas; none for an empty text.
  std::vector<std::string> nodes() const;
  void showSaveStatus(const std::string& directory, std::uint64_t bytes);
  // Why the save engine holds back or gave up data, beside Record. `failing`:
  // writes fail now. An empty text takes away a failing one only: what was
  // given up stays shown until the next switch-on.
  void showTrouble(const std::string& text, bool failing);
  // A recording the save engine could not write: the message area says
  // why, and the recording is switched off.
  void showSaveError(const std::string& text);
  // The nodes as a settings file keeps them: the device's serial written as
  // `deviceMacro`, so that the file serves another device too.
  std::string nodesForFile(const std::string& serial, const std::string& deviceMacro) const;
  // The nodes of a settings file (`saved`) that the data server lists
  // (`known`, lower case), `deviceMacro` read as the device's serial.
  void restoreNodes(const std::string& saved, const std::string& serial, const std::string& deviceMacro,
                    const std::set<std::string>& known);

  // Kept in settings files beside the nodes.
  LocalParameterInt* fileFormat() const { return fileFormat_i.get(); }
  const std::string& nodesText() const;

  static constexpr const char* kNoNodes = "Choose the nodes to record first";

private:
  SessionContext& context_i;
  SubscriberBase* root_i = nullptr;
  MessageArea* messages_i = nullptr;
  std::shared_ptr<LocalParameterBool> streaming_i;
  std::shared_ptr<LocalParameterString> streamingNodes_i;
  std::shared_ptr<LocalParameterString> streamingFolder_i;
  std::shared_ptr<LocalParameterInt> streamingBytes_i;
  std::shared_ptr<LocalParameterInt> bufferSize_i;
  std::shared_ptr<LocalParameterInt> fileFormat_i;
  // Why the last switch-on was refused; empty when it was not.
  std::shared_ptr<LocalParameterString> streamingProblem_i;
  // The trouble text shown last, and whether writes failed then.
  std::string troubleShown_i;
  bool troubleFailing_i = false;
  static constexpr std::int64_t kLeastBufferSeconds = 1;
};

}  // namespace detail
}  // namespace norvex
