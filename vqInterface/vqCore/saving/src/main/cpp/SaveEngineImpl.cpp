#include "SaveEngineImpl.hpp"

#include "VQException.hpp"
#include "VQFolder.hpp"
#include "VQLogger.hpp"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

namespace norvex {
namespace impl {

namespace {

const char* const kBaseName = "stream";
const char* const kAuthor = "Tarnwick AG";
const char* const kDescription = "Corvix Data Structure";
constexpr std::int32_t kCSVFormat = 1;

boost::filesystem::path dataFolderOf(const std::string& dataPath) {
  return dataPath.empty() ? VQFolder::homeFolder() : dataPath;
}

std::string lookUpSaveDirectory(const std::string& dataPath, const std::string& sessionFolder) {
  return (dataFolderOf(dataPath) / sessionFolder).string();
}

}  // namespace
}  // namespace impl

std::string claimSessionFolder(const std::string& dataPath, const std::string& name) {
  // Bounded: past this many sessions in one second something else is wrong,
  // and the plain name is as good as any.
  constexpr int kTries = 1000;
  boost::system::error_code error;
  const boost::filesystem::path base = impl::dataFolderOf(dataPath);
  boost::filesystem::create_directories(base, error);
  for (int n = 1; n <= kTries; ++n) {
    std::string candidate = n == 1 ? name : name + "_" + std::to_string(n);
    // create_directory answers false, without an error, for a name already there.
    if (boost::filesystem::create_directory(base / candidate, error)) return candidate;
    if (error) break;
  }
  return name;
}

namespace impl {
namespace {

std::string numberedFolder(std::uint64_t number) {
  char text[32];
  std::snprintf(text, sizeof text, "_%03llu", static_cast<unsigned long long>(number));
  return kBaseName + std::string(text);
}

// Counts the samples of a node's chunks and the bytes they take.
class SampleCount : public DAQNodeVisitor {
public:
  std::uint64_t samples = 0;
  std::uint64_t bytes = 0;

  void visit(const vqNodeNone&) override {}
  void visit(const vqData<std::string>& node) override { add(node); }
  void visit(const vqData<CoreInteger>& node) override { add(node); }
  void visit(const vqData<std::uint64_t>& node) override { add(node); }
  void visit(const vqData<vqDemodSample>& node) override { add(node); }
  void visit(const vqData<vqAuxInSample>& node) override { add(node); }
  void visit(const vqData<vqDioSample>& node) override { add(node); }
  void visit(const vqData<CoreDouble>& node) override { add(node); }
  void visit(const vqData<vqPwaWave>& node) override { add(node); }
  void visit(const vqData<vqScopeWave>& node) override { add(node); }
  void visit(const vqData<vqTreeChanged>& node) override { add(node); }
  void visit(const vqData<vqWaveProperty>& node) override { add(node); }
  void visit(const vqData<vqAnyCluster>& node) override { add(node); }
  void visit(const vqData<CoreAsyncReply>& node) override { add(node); }

private:
  template <typename T>
  void add(const vqData<T>& node) {
    for (const auto& chunk : node.chunks()) {
      if (!chunk) continue;
      samples += chunk->samples.size();
      bytes += chunk->samples.size() * sizeof(T);
    }
  }
};

// The samples (and their bytes) of the listed nodes of a tree.
std::pair<std::uint64_t, std::uint64_t> samplesOf(const DAQNodeTree& tree, const std::vector<std::string>& paths) {
  SampleCount count;
  for (const auto& [path, node] : tree) {
    if (node && std::find(paths.begin(), paths.end(), path) != paths.end()) node->accept(count);
  }
  return {count.samples, count.bytes};
}

std::size_t firstNodeChunks(const DAQNodeTree& tree) {
  if (tree.empty() || !tree.begin()->second) return 0;
  return tree.begin()->second->size();
}

}  // namespace

SaveEngineImpl::SaveEngineImpl(exception::ExceptionCarrier& carrier, const std::string& dataPath, int apiLevel,
                               const std::string& sessionFolder)
    : VQBaseImpl("SaveEngine", carrier),
      dataPath_i(dataPath),
      sessionFolder_i(sessionFolder),
      saveDirectory_i(lookUpSaveDirectory(dataPath, sessionFolder)),
      mat_i(saveDirectory_i, kBaseName, 0),
      apiLevel_i(apiLevel) {}

void SaveEngineImpl::queueData(DAQNodeTree& session, const StreamingTransitions_t& transitions,
                               std::uint64_t chunkCount, DAQNodeTree& sessionRecycler) {
  std::vector<std::string> signals;
  {
    std::lock_guard<std::mutex> lock(signalMutex_i);
    signals.swap(pendingSignals_i);
  }
  std::lock_guard<std::mutex> lock(dataMutex_i);
  queuedSignals_i.push_back(std::move(signals));
  session.transferTo(incomingTree_i, chunkCount);
  // Queued nodes the session no longer holds get an empty chunk for this
  // hand-over, as the tree move gives those before the session's last path,
  // so that every node's chunks stay those of the latest hand-overs.
  auto after = session.empty() ? incomingTree_i.begin() : incomingTree_i.upper_bound(session.rbegin()->first);
  while (after != incomingTree_i.end()) {
    if (!after->second || after->second->empty()) {
      after = incomingTree_i.erase(after);
    } else {
      after->second->grow(chunkCount);
      ++after;
    }
  }
  // A spent list keeps its storage, so a steady recording allocates nothing here.
  if (spareTransitions_i.empty()) {
    queue_i.push_back(transitions);
  } else {
    queue_i.push_back(std::move(spareTransitions_i.back()));
    spareTransitions_i.pop_back();
    queue_i.back().assign(transitions.begin(), transitions.end());
  }
  while (firstNodeChunks(recycler_i) > 0) recycler_i.transferAndClearTo(sessionRecycler, 1);
}

void SaveEngineImpl::setSignals(const std::vector<std::string>& paths) {
  std::lock_guard<std::mutex> lock(signalMutex_i);
  pendingSignals_i = paths;
}

std::string SaveEngineImpl::getSaveDirectory() {
  std::lock_guard<std::mutex> lock(dataMutex_i);
  return publishedDirectory_i;
}

std::uint64_t SaveEngineImpl::getSavedBytes() {
  std::lock_guard<std::mutex> lock(dataMutex_i);
  return savedBytes_i;
}

SaveTrouble SaveEngineImpl::saveTrouble() {
  std::lock_guard<std::mutex> lock(dataMutex_i);
  return trouble_i;
}

std::string SaveEngineImpl::takeSaveError() {
  std::lock_guard<std::mutex> lock(dataMutex_i);
  return std::exchange(saveError_i, std::string());
}

void SaveEngineImpl::pre() {
  setPriority(normal);
  makeSaveDirectory();
}

void SaveEngineImpl::makeSaveDirectory() {
  std::lock_guard<std::mutex> lock(dataMutex_i);
  saveDirectory_i = VQFolder::createDirectories(lookUpSaveDirectory(dataPath_i, sessionFolder_i)).string();
}

void SaveEngineImpl::run() {
  // Held data go first, in their order; the queue waits behind them.
  if (!unwritten_i.empty()) {
    if (std::chrono::steady_clock::now() >= retryAt_i && !writeParts()) return;
    if (!unwritten_i.empty()) {
      std::this_thread::sleep_for(std::min(idlePause_i, retryPause_i));
      return;
    }
  }
  if (saveNext()) return;
  std::this_thread::sleep_for(idlePause_i);
  // Stops one past the long-idle mark, so the spare buffers go only once.
  if (idleSteps_i <= kLongIdleSteps) ++idleSteps_i;
}

void SaveEngineImpl::post() {
  // Everything handed over before the stop is still written: a recording
  // that ends with its session closes its files.
  const auto queued = [this] {
    std::lock_guard<std::mutex> lock(dataMutex_i);
    return !queue_i.empty();
  };
  finalPass_i = true;
  if (!unwritten_i.empty()) writeParts();
  while (queued()) saveNext();
}

bool SaveEngineImpl::saveNext() {
  StreamingTransitions_t& transitions = transitions_i;
  std::vector<std::string> signals;
  takeBatch(transitions, signals);
  const bool signalsChanged = takeSignals(signals);
  if (transitions.empty() || (transitions.back().continuation && !transitions.back().saving)) return false;
  save(transitions, signalsChanged);
  return true;
}

bool SaveEngineImpl::takeSignals(std::vector<std::string>& signals) {
  if (signals.empty()) return false;
  // Order counts: the same paths in another order make other files.
  const bool changed = signals != activeSignals_i;
  activeSignals_i = std::move(signals);
  return changed;
}

void SaveEngineImpl::takeBatch(StreamingTransitions_t& transitions, std::vector<std::string>& signals) {
  std::lock_guard<std::mutex> lock(dataMutex_i);
  if (transitions.capacity() > 0) {
    transitions.clear();
    spareTransitions_i.push_back(std::move(transitions));
    transitions.clear();
  }
  if (queue_i.empty()) {
    if (idleSteps_i == kLongIdleSteps) {
      VQLOG(status) << "SaveEngine: Long idle time -> recycler clear.";
      recycler_i.clear();
      workingTree_i.clear();
      spareTransitions_i.clear();
    }
    return;
  }
  // The spent batch is kept for reuse while the recycler holds at most one
  // chunk per node; beyond that its buffers are freed.
  if (firstNodeChunks(workingTree_i) > 0 && firstNodeChunks(recycler_i) <= 1) {
    workingTree_i.transferAndClearTo(recycler_i, 1);
  } else {
    workingTree_i.clear();
  }
  takeFrontChunks();
  VQLOG(status) << "SaveEngine: Saving queue " << firstNodeChunks(incomingTree_i) << ", recycler "
                << firstNodeChunks(recycler_i);
  transitions = std::move(queue_i.front());
  queue_i.erase(queue_i.begin());
  signals = std::move(queuedSignals_i.front());
  queuedSignals_i.erase(queuedSignals_i.begin());
}

void SaveEngineImpl::save(const StreamingTransitions_t& transitions, bool signalsChanged) {
  // The first entry gives the format of the recording it starts or ends;
  // every later switch-on starts another.
  std::vector<StreamingTransition> formats{transitions.front()};
  for (auto t = transitions.begin() + 1; t != transitions.end(); ++t) {
    if (t->saving) formats.push_back(*t);
  }
  const bool single = transitions.back().saving && transitions.back().continuation;
  if (single && formats.size() != 1) {
    VQ_THROW(VQException("SaveEngine: a continuation came with other switches (fileFormats.size() == 1)."));
  }
  for (const StreamingTransition& t : transitions) {
    if (!t.saving || t.continuation) continue;
    recordingStart_i = t.timeStamp;
    beforeStartPending_i = true;
  }
  // A continuation is cut at the recording's switch-on until every recorded
  // node has brought samples after it: nothing from before it is the
  // recording's, neither samples nor placeholders of a gap that began before.
  const bool cutAtStart = single && beforeStartPending_i;
  StreamingTransition start = formats.front();
  start.timeStamp = recordingStart_i;
  start.continuation = false;
  // A separator the CSV writer refuses drops the batch before anything of it
  // is written; the session shows why and the engine goes on.
  for (const StreamingTransition& entry : formats) {
    const std::string refusal = entry.format == kCSVFormat ? CSVInterface::separatorRefusal(entry.separator)
                                                           : std::string();
    if (refusal.empty()) continue;
    VQLOG(error) << "SaveEngine: " << refusal;
    std::lock_guard<std::mutex> lock(dataMutex_i);
    saveError_i = refusal;
    return;
  }
  std::vector<Piece> pieces = cutAtStart ? split({start}) : single ? std::vector<Piece>() : split(transitions);
  if (cutAtStart && !pieces.empty()) {
    beforeStartPending_i = std::any_of(activeSignals_i.begin(), activeSignals_i.end(), [&](const std::string& path) {
      const auto found = pieces.front().first.find(path);
      return found == pieces.front().first.end() || !found->second || found->second->emptyChunks();
    });
  }
  if (pieces.size() > formats.size()) {
    VQ_THROW(VQException("SaveEngine: more recordings than switches in one batch."));
  }

  idleSteps_i = 0;
  // A hand-over that went on saving but brought none of the signals has
  // nothing to write.
  if (single && !cutAtStart && std::none_of(workingTree_i.begin(), workingTree_i.end(), [this](const auto& entry) {
        return std::find(activeSignals_i.begin(), activeSignals_i.end(), entry.first) != activeSignals_i.end();
      })) {
    return;
  }
  if (single && !cutAtStart) {
    Part part;
    part.entry = formats.front();
    part.single = true;
    part.inWorkingTree = true;
    part.signalsChanged = signalsChanged;
    unwritten_i.push_back(std::move(part));
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Part part;
    part.piece = std::move(pieces[i]);
    part.entry = formats[i];
    part.signalsChanged = i == 0 && signalsChanged;
    unwritten_i.push_back(std::move(part));
  }
  writeParts();
}

bool SaveEngineImpl::writeParts() {
  while (!unwritten_i.empty()) {
    Part& part = unwritten_i.front();
    try {
      writePart(part);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      writeFailed(part, e.what());
      return false;
    }
    unwritten_i.erase(unwritten_i.begin());
  }
  std::lock_guard<std::mutex> lock(dataMutex_i);
  if (!trouble_i.reason.empty()) {
    VQLOG(status) << "SaveEngine: The recording is written again; " << trouble_i.lost
                  << " samples could not be written.";
  }
  trouble_i.reason.clear();
  trouble_i.diskFull = false;
  trouble_i.waiting = 0;
  return true;
}

void SaveEngineImpl::writePart(Part& part) {
  if (!boost::filesystem::exists(saveDirectory_i)) makeSaveDirectory();
  std::uint64_t directory = directoryCounter();
  // A part tried again stays in the folder its first try chose.
  selectFileFormat(part.signalsChanged, part.entry, directory);
  part.signalsChanged = false;
  const DAQNodeTree& tree = part.inWorkingTree ? workingTree_i : part.piece.first;
  if (part.entry.format == kCSVFormat) {
    CSVInterface& csv = csvWriter(part.entry.separator, directory);
    if (part.single) {
      csv.save(saveDirectory_i, tree, activeSignals_i);
    } else {
      csv.save(saveDirectory_i, part.piece);
    }
    directoryFresh_i = directory != csv.getDirectoryCounter();
  } else if (part.single) {
    mat_i.save(tree, activeSignals_i);
    directoryFresh_i = directory != mat_i.directoryNumber();
  } else {
    mat_i.save(part.piece);
    directoryFresh_i = directory != mat_i.directoryNumber();
  }
  if (!part.single && part.piece.second) {
    recordedNodes_i.clear();
    // A recording that ended starts the next one's count of lost samples.
    std::lock_guard<std::mutex> lock(dataMutex_i);
    trouble_i.lost = 0;
    trouble_i.lostToFullDisk = false;
  } else {
    rememberNodes(tree);
  }
  publish(directory);
}

void SaveEngineImpl::writeFailed(Part& part, const std::string& reason) {
  // The data are held apart from the working tree, whose buffers go back
  // to the session with the next batch.
  if (part.inWorkingTree) {
    part.piece.first = std::move(workingTree_i);
    workingTree_i.clear();
    part.inWorkingTree = false;
  }
  // What the CSV writer wrote in full before the failure is not written
  // twice; a MAT file is written whole or not at all.
  if (part.entry.format == kCSVFormat && csv_i) {
    for (const std::string& path : csv_i->savedPaths()) part.piece.first.erase(path);
  }
  std::error_code error;
  const std::filesystem::space_info space = std::filesystem::space(saveDirectory_i, error);
  const bool full = reason.find(std::strerror(ENOSPC)) != std::string::npos ||
                    reason.find(std::strerror(EDQUOT)) != std::string::npos || (!error && space.available == 0);
  {
    std::lock_guard<std::mutex> lock(dataMutex_i);
    if (trouble_i.reason != reason) {
      VQLOG(error) << "SaveEngine: The recording could not be written, it is tried again: " << reason;
    }
    trouble_i.reason = reason;
    trouble_i.diskFull = full;
  }
  retryAt_i = std::chrono::steady_clock::now() + retryPause_i;
  holdWithinLimit();
}

void SaveEngineImpl::holdWithinLimit() {
  std::pair<std::uint64_t, std::uint64_t> held = heldSamples();
  std::uint64_t dropped = 0;
  // A stop gives up what it cannot write.
  while (!unwritten_i.empty() && (finalPass_i || held.second > holdLimit_i)) {
    Part& part = unwritten_i.front();
    const std::pair<std::uint64_t, std::uint64_t> count = samplesOf(part.piece.first, activeSignals_i);
    dropped += count.first;
    held.first -= std::min(held.first, count.first);
    held.second -= std::min(held.second, count.second);
    // A recording that ends with the part given up still starts the next
    // one in a new folder.
    if (!part.single && part.piece.second) {
      recordedNodes_i.clear();
      newDirectoryDue_i = true;
    }
    unwritten_i.erase(unwritten_i.begin());
  }
  std::lock_guard<std::mutex> lock(dataMutex_i);
  if (dropped > 0) {
    VQLOG(error) << "SaveEngine: " << dropped << " samples could not be written and are given up: " << trouble_i.reason;
    trouble_i.lost += dropped;
    trouble_i.lostToFullDisk = trouble_i.diskFull;
  }
  trouble_i.waiting = held.first;
}

std::pair<std::uint64_t, std::uint64_t> SaveEngineImpl::heldSamples() {
  std::pair<std::uint64_t, std::uint64_t> held;
  for (const Part& part : unwritten_i) {
    const auto count = samplesOf(part.piece.first, activeSignals_i);
    held.first += count.first;
    held.second += count.second;
  }
  std::lock_guard<std::mutex> lock(dataMutex_i);
  const auto queued = samplesOf(incomingTree_i, activeSignals_i);
  return {held.first + queued.first, held.second + queued.second};
}

void SaveEngineImpl::publish(std::uint64_t directory) {
  const std::string folder = (boost::filesystem::path(saveDirectory_i) / numberedFolder(directory)).string();
  // Every file of the recording counts, whichever writer rolled over to how
  // many files.
  std::uint64_t bytes = 0;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator file(folder, error), end; !error && file != end;
       file.increment(error)) {
    std::error_code sizeError;
    const std::uintmax_t size = file->is_regular_file(sizeError) ? file->file_size(sizeError) : 0;
    if (!sizeError) bytes += size;
  }
  std::lock_guard<std::mutex> lock(dataMutex_i);
  publishedDirectory_i = folder;
  savedBytes_i = bytes;
}

void SaveEngineImpl::takeFrontChunks() {
  // A node holds one chunk for each of the latest hand-overs it came with: it
  // has data of the front one when it holds a chunk for every queued entry.
  // A hand-over that brought no node at all is taken with an empty batch.
  const std::size_t queued = queue_i.size();
  for (auto& [path, node] : incomingTree_i) {
    if (!node || node->size() < queued) continue;
    vqNodePtr& into = workingTree_i[path];
    if (!into) into = node->copyEmpty();
    node->transfer(into, 1);
  }
  for (auto node = workingTree_i.begin(); node != workingTree_i.end();) {
    node = !node->second || node->second->empty() ? workingTree_i.erase(node) : std::next(node);
  }
}

void SaveEngineImpl::rememberNodes(const DAQNodeTree& tree) {
  for (const auto& [path, node] : tree) {
    if (!node || recordedNodes_i.count(path) != 0 ||
        std::find(activeSignals_i.begin(), activeSignals_i.end(), path) == activeSignals_i.end()) {
      continue;
    }
    vqNodePtr empty = node->copyEmpty();
    empty->grow(1);
    recordedNodes_i.emplace(path, std::move(empty));
  }
}

std::vector<SaveEngineImpl::Piece> SaveEngineImpl::split(const StreamingTransitions_t& transitions) const {
  std::vector<Piece> pieces;
  const bool byTimestamp = apiLevel_i > 3;
  // A node of the running recording that brought nothing in this batch is
  // cut as an empty one, so that a switch-off still closes its files.
  DAQNodeTree nodes = workingTree_i;
  for (const auto& [path, node] : recordedNodes_i) nodes.emplace(path, node);
  for (const auto& [path, node] : nodes) {
    if (!node || std::find(activeSignals_i.begin(), activeSignals_i.end(), path) == activeSignals_i.end()) continue;
    vqNodeList parts;
    node->split(parts, transitions, byTimestamp);
    for (std::size_t k = 0; k < parts.size(); ++k) {
      if (k == pieces.size()) pieces.emplace_back(DAQNodeTree(), true);
      pieces[k].first[path] = parts[k];
    }
  }
  // The recording goes on in the next batch unless saving ends here.
  if (!pieces.empty()) pieces.back().second = !transitions.back().saving;
  return pieces;
}

void SaveEngineImpl::selectFileFormat(bool signalsChanged, const StreamingTransition& entry, std::uint64_t& directory) {
  const bool formatChanged = entry.format != currentFormat_i;
  currentFormat_i = entry.format;
  const bool separatorChanged = !separator_i.empty() && separator_i != entry.separator;
  separator_i = entry.separator;
  // A new folder only once the current one holds data: the first save, and
  // the one after a closed recording, stay where they are.
  const bool due = signalsChanged || formatChanged || separatorChanged || newDirectoryDue_i;
  newDirectoryDue_i = false;
  if (due && !directoryFresh_i) ++directory;
  mat_i.updateDirectoryCounter(directory);
  if (csv_i) csv_i->updateDirectoryCounter(directory);
}

CSVInterface& SaveEngineImpl::csvWriter(const std::string& separator, std::uint64_t directory) {
  if (!csv_i || csv_i->getSeparator() != separator) {
    auto made = std::make_unique<CSVInterface>(kAuthor, kDescription, directory, kBaseName, separator);
    if (csv_i) made->keepDescriptionOf(*csv_i);
    csv_i = std::move(made);
  }
  return *csv_i;
}

std::uint64_t SaveEngineImpl::directoryCounter() const {
  const std::uint64_t mat = mat_i.directoryNumber();
  return csv_i ? std::max<std::uint64_t>(mat, csv_i->getDirectoryCounter()) : mat;
}

}  // namespace impl
}  // namespace norvex
