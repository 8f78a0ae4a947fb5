#include "StreamingControls.hpp"

#include "ModuleAccessor.hpp"
#include "PathSubscription.hpp"
#include "SessionContext.hpp"
#include "Subscriber.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/split.hpp>

#include <limits>

namespace norvex {
namespace detail {

StreamingControls::StreamingControls(SessionContext& context)
    : streaming_i(std::make_shared<LocalParameterBool>(&context, false)),
      streamingNodes_i(std::make_shared<LocalParameterString>(&context, std::string())),
      streamingFolder_i(std::make_shared<LocalParameterString>(&context, std::string())),
      streamingBytes_i(std::make_shared<LocalParameterInt>(&context, std::int64_t(0))),
      bufferSize_i(std::make_shared<LocalParameterInt>(&context, std::int64_t(10))),
      fileFormat_i(std::make_shared<LocalParameterInt>(&context, std::int64_t(0))),
      streamingProblem_i(std::make_shared<LocalParameterString>(&context, std::string())),
      context_i(context) {}

bool StreamingControls::hasNodes() const {
  const std::vector<std::string>& paths = streamingNodes_i->paths();
  const std::string text = paths.empty() ? streamingNodes_i->get() : context_i.paths_i.getString(paths.front());
  return text.find_first_not_of(", ") != std::string::npos;
}

bool StreamingControls::recording() const { return streaming_i->get() && hasNodes(); }

void StreamingControls::recordingChanged() {
  if (streaming_i->get() && !hasNodes()) {
    streaming_i->set(false);
    streamingProblem_i->setIfChanged(kNoNodes);
  } else if (streaming_i->get()) {
    streamingProblem_i->setIfChanged(std::string());
  }
  fileFormat_i->publishReadOnlyUI(streaming_i->get());
}

void StreamingControls::nodesChanged() {
  if (hasNodes()) streamingProblem_i->setIfChanged(std::string());
}

void StreamingControls::fileFormatChanged(StreamingSettings& settings, ModuleContainer& modules) {
  const auto format = static_cast<std::int32_t>(fileFormat_i->get());
  settings.fileFormat_i = format;
  modules.setFileFormat(format);
  for (const auto& entry : modules.modules()) entry.second->setFileFormat(format);
}

std::string StreamingControls::bufferSizeChanged(StreamingSettings& settings) {
  const std::int64_t size = bufferSize_i->get();
  VQLOG(debug) << "onChangeRequestBufferSize set to " << size;
  // The views keep this many seconds of what they draw: below one they keep
  // nothing, and the plotter draws and saves no sample.
  if (size < kLeastBufferSeconds) {
    bufferSize_i->set(settings.requestBufferSize_i);
    return "The buffer must hold at least " + std::to_string(kLeastBufferSeconds) + " s: it stays at " +
           std::to_string(settings.requestBufferSize_i) + " s.";
  }
  constexpr std::int64_t kNs = 1000000000;
  const std::int64_t limit = std::numeric_limits<std::int64_t>::max();
  const long double moved = static_cast<long double>(settings.clientDeadline_i) +
                            (static_cast<long double>(size) - settings.requestBufferSize_i) * kNs;
  settings.clientDeadline_i = moved >= static_cast<long double>(limit)    ? limit
                              : moved <= -static_cast<long double>(limit) ? -limit
                                                                          : static_cast<std::int64_t>(moved);
  settings.requestBufferSize_i = size;
  return std::string();
}

std::vector<std::string> StreamingControls::nodes() const {
  std::vector<std::string> nodes;
  const std::string& text = streamingNodes_i->get();
  if (!text.empty()) boost::algorithm::split(nodes, text, [](char c) { return c == ','; });
  return nodes;
}

void StreamingControls::showSaveStatus(const std::string& directory, std::uint64_t bytes) {
  streamingFolder_i->setIfChanged(directory);
  streamingBytes_i->setIfChanged(static_cast<std::int64_t>(bytes));
}

void StreamingControls::showTrouble(const std::string& text, bool failing) {
  const bool ours = !troubleShown_i.empty() && streamingProblem_i->get() == troubleShown_i;
  if (!text.empty()) {
    streamingProblem_i->setIfChanged(text);
  } else if (ours && troubleFailing_i) {
    streamingProblem_i->setIfChanged(std::string());
  }
  if (!text.empty() || troubleFailing_i) {
    troubleShown_i = text;
    troubleFailing_i = failing;
  }
}

void StreamingControls::stop() { streaming_i->setIfChanged(false); }

std::string StreamingControls::nodesForFile(const std::string& serial, const std::string& deviceMacro) const {
  std::string nodes = streamingNodes_i->get();
  if (!nodes.empty() && !serial.empty()) boost::algorithm::replace_all(nodes, serial, deviceMacro);
  return nodes;
}

void StreamingControls::restoreNodes(const std::string& saved, const std::string& serial,
                                     const std::string& deviceMacro, const std::set<std::string>& known) {
  std::vector<std::string> items;
  boost::algorithm::split(items, saved, [](char c) { return c == ','; });
  std::vector<std::string> kept;
  for (std::string& item : items) {
    boost::algorithm::replace_first(item, deviceMacro, serial);
    if (known.count(item) != 0) kept.push_back(item);
  }
  streamingNodes_i->set(boost::algorithm::join(kept, ","));
}

}  // namespace detail
}  // namespace norvex
