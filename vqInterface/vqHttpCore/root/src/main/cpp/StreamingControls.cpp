/*
 * Runs the recording controls of a page: their local parameters carry the switch, the node list,
 * the file format and the buffer length, and their handlers pass changes on to the session's
 * streaming settings, its modules and the paths the page root subscribes to. bind has to come
 * before any change, as it stores the root and the message area that the handlers use. The node
 * list is one comma-separated text, saved with the device's serial replaced by a macro and
 * filtered against the known nodes when it is restored.
 */
#include "StreamingControls.hpp"

#include "MessageArea.hpp"
#include "ModuleAccessor.hpp"
#include "PartBinding.hpp"
#include "PathSubscription.hpp"
#include "SessionContext.hpp"
#include "Subscriber.hpp"
#include "SubscriptionHandlers.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>

#include <limits>

namespace norvex {
namespace detail {

namespace {

// Why a buffer below the least is refused, naming the one held.
std::string bufferRefusal(const StreamingSettings& settings, std::int64_t least) {
  // With a least of 1 and a held size of 10 this reads "The buffer must hold at least 1 s: it
  // stays at 10 s."
  return "The buffer must hold at least " + std::to_string(least) + " s: it stays at " +
         std::to_string(settings.requestBufferSize_i) + " s.";
}

}  // namespace

StreamingControls::StreamingControls(SessionContext& context)
    : context_i(context),
      streaming_i(std::make_shared<LocalParameterBool>(&context, false)),
      streamingNodes_i(std::make_shared<LocalParameterString>(&context, std::string())),
      streamingFolder_i(std::make_shared<LocalParameterString>(&context, std::string())),
      streamingBytes_i(std::make_shared<LocalParameterInt>(&context, std::int64_t(0))),
      bufferSize_i(std::make_shared<LocalParameterInt>(&context, std::int64_t(10))),
      fileFormat_i(std::make_shared<LocalParameterInt>(&context, std::int64_t(0))),
      streamingProblem_i(std::make_shared<LocalParameterString>(&context, std::string())) {}

void StreamingControls::bind(SubscriberBase& root, MessageArea& messages) {
  // Both are stored before the first handler is bound, since handlers use them without a test.
  // Only the addresses are kept, so the two objects must outlive the use of these controls.
  root_i = &root;
  messages_i = &messages;
  using S = StreamingControls;
  const auto handler = [this](void (S::*changed)(const std::string&)) { return handlerOf(this, changed); };
  bindPart(bufferSize_i, "/local/buffersize", root, handler(&S::onChangeRequestBufferSize));
  // Refused before it is taken: no view hears of a buffer that keeps nothing
  // (the plotter would drop its samples), and the field typed into says why
  // (the message area, for a set of no field), never that a limit was taken.
  if (const SubscriptionHandlerPtr buffer = context_i.paths_i.findHandler("/local/buffersize")) {
    // The session's settings outlive these controls, the handler too.
    const StreamingSettings* settings = &context_i.streaming_i;
    // The check refuses by throwing and accepts by returning. It captures the settings by pointer
    // and not this object, and reads the held size at the time of the refusal.
    buffer->setValueCheck([settings](const std::string& value) {
      std::int64_t size = 0;
      try {
        size = textToInt(value);
      } catch (const boost::bad_lexical_cast&) {
        return;  // the handler ignores text that is no integer
      }
      if (size < kLeastBufferSeconds) VQ_THROW(VQException(bufferRefusal(*settings, kLeastBufferSeconds)));
    });
  }
  bindPart(fileFormat_i, "/local/fileformat", root, handler(&S::onChangeStreamingFileFormat));
  bindPart(streaming_i, "/local/streaming", root, handler(&S::onChangeStreamingEnabled));
  bindPart(streamingNodes_i, "/local/streamingnodes", root, handler(&S::onChangeStreamingNodes));
  bindPart(streamingFolder_i, "/local/streamingfolder", root);
  bindPart(streamingBytes_i, "/local/streamingbytes", root);
  bindPart(streamingProblem_i, "/local/streamingproblem", root);
}

bool StreamingControls::hasNodes() const {
  const std::vector<std::string>& paths = streamingNodes_i->paths();
  // A parameter that has paths gives its text through the first of them, otherwise its own value
  // counts. Text of commas and blanks only, such as ", ,", holds no node.
  const std::string text = paths.empty() ? streamingNodes_i->get() : context_i.paths_i.getString(paths.front());
  return text.find_first_not_of(", ") != std::string::npos;
}

// A session that writes no file records nothing, whatever its recording
// switch says.
bool StreamingControls::recording() const {
  return streaming_i->get() && hasNodes() && RoleRules::writesFiles(context_i.role_i);
}

const std::string& StreamingControls::nodesText() const { return streamingNodes_i->get(); }

void StreamingControls::onChangeStreamingEnabled(const std::string&) {
  if (streaming_i->get() && !hasNodes()) {
    // Recording without a node is switched off again at once. A false value takes neither branch
    // of this handler, so the reason set next stays on show.
    streaming_i->set(false);
    streamingProblem_i->setIfChanged(kNoNodes);
  } else if (streaming_i->get()) {
    streamingProblem_i->setIfChanged(std::string());
  }
  // The switch is read anew because it may just have been put back; the format is locked only
  // while recording is really on.
  fileFormat_i->setReadOnlyUI(streaming_i->get());
}

void StreamingControls::onChangeStreamingNodes(const std::string&) {
  if (hasNodes()) streamingProblem_i->setIfChanged(std::string());
  // Hands over the full list and not the difference; an empty text gives an empty list.
  root_i->replacePaths(nodes());
}

void StreamingControls::onChangeStreamingFileFormat(const std::string&) {
  const auto format = static_cast<std::int32_t>(fileFormat_i->get());
  ModuleContainer& modules = context_i.modules_i;
  context_i.streaming_i.fileFormat_i = format;
  modules.setFileFormat(format);
  // Modules that exist already get the format one by one, so that they agree with the session's
  // settings and the container.
  for (const auto& entry : modules.modules()) entry.second->setFileFormat(format);
}

void StreamingControls::onChangeRequestBufferSize(const std::string&) {
  StreamingSettings& settings = context_i.streaming_i;
  const std::int64_t size = bufferSize_i->get();
  VQLOG(debug) << "onChangeRequestBufferSize set to " << size;
  // The views keep this many seconds of what they draw: below one they keep
  // nothing, and the plotter draws and saves no sample. A set is refused
  // before it (bind); a value that came another way is put back.
  if (size < kLeastBufferSeconds) {
    bufferSize_i->set(settings.requestBufferSize_i);
    messages_i->show(true, bufferRefusal(settings, kLeastBufferSeconds));
    return;
  }
  constexpr std::int64_t kNs = 1000000000;
  const std::int64_t limit = std::numeric_limits<std::int64_t>::max();
  // The deadline is in nanoseconds and moves by the change in seconds: from 10 s to 15 s adds 5 *
  // 1000000000. The sum is made in floating point because a very large size would overflow the
  // integer type.
  const long double moved = static_cast<long double>(settings.clientDeadline_i) +
                            (static_cast<long double>(size) - settings.requestBufferSize_i) * kNs;
  // Limited before the cast, as converting a floating value outside the integer's range is
  // undefined.
  settings.clientDeadline_i = moved >= static_cast<long double>(limit)    ? limit
                              : moved <= -static_cast<long double>(limit) ? -limit
                                                                          : static_cast<std::int64_t>(moved);
  // Stored last: the move of the deadline above needs the size held until now.
  settings.requestBufferSize_i = size;
}

std::vector<std::string> StreamingControls::nodes() const {
  std::vector<std::string> nodes;
  const std::string& text = streamingNodes_i->get();
  // Splitting an empty text would give one empty path, hence the test. "a,b" gives two entries,
  // and "a,,b" gives three with an empty one between.
  if (!text.empty()) boost::algorithm::split(nodes, text, [](char c) { return c == ','; });
  return nodes;
}

void StreamingControls::showSaveStatus(const std::string& directory, std::uint64_t bytes) {
  streamingFolder_i->setIfChanged(directory);
  streamingBytes_i->setIfChanged(static_cast<std::int64_t>(bytes));
}

void StreamingControls::showTrouble(const std::string& text, bool failing) {
  // The problem text is shared with the other handlers, so it is ours only while it still equals
  // what was shown here last.
  const bool ours = !troubleShown_i.empty() && streamingProblem_i->get() == troubleShown_i;
  if (!text.empty()) {
    // An empty text clears only a trouble that was reported as failing: after ("disk full", true)
    // a call with "" removes it, after ("samples lost", false) it stays.
    streamingProblem_i->setIfChanged(text);
  } else if (ours && troubleFailing_i) {
    streamingProblem_i->setIfChanged(std::string());
  }
  // An empty text after a trouble that was not failing changes nothing, so the record still
  // matches what is on show.
  if (!text.empty() || troubleFailing_i) {
    troubleShown_i = text;
    troubleFailing_i = failing;
  }
}

void StreamingControls::showSaveError(const std::string& text) {
  messages_i->show(true, "The recording could not be saved: " + text);
  // Switching off does not touch the problem text; the handler only opens the file format again.
  streaming_i->setIfChanged(false);
}

std::string StreamingControls::nodesForFile(const std::string& serial, const std::string& deviceMacro) const {
  std::string nodes = streamingNodes_i->get();
  // Makes the list independent of the device: with serial "dev1" and macro "M", "/dev1/a,/dev1/b"
  // becomes "/M/a,/M/b". restoreNodes turns it back with the serial of the device then in use.
  if (!nodes.empty() && !serial.empty()) boost::algorithm::replace_all(nodes, serial, deviceMacro);
  return nodes;
}

void StreamingControls::restoreNodes(const std::string& saved, const std::string& serial,
                                     const std::string& deviceMacro, const std::set<std::string>& known) {
  std::vector<std::string> items;
  boost::algorithm::split(items, saved, [](char c) { return c == ','; });
  std::vector<std::string> kept;
  for (std::string& item : items) {
    // One replacement is enough here, since each item is a single path.
    boost::algorithm::replace_first(item, deviceMacro, serial);
    // Nodes that are not known now are dropped without a message, such as those of a device with
    // other options. An empty saved text gives one empty item, which goes the same way unless it
    // is known.
    if (known.count(item) != 0) kept.push_back(item);
  }
  // Set even when nothing was kept, so that the earlier list does not stay in place of the
  // restored one.
  streamingNodes_i->set(boost::algorithm::join(kept, ","));
}

}  // namespace detail
}  // namespace norvex
