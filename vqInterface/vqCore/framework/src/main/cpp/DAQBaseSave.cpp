// The module base's subscriptions, demodulator records, saves and history.
#include "DAQBaseImpl.hpp"

#include "ModuleSeams.hpp"
#include "Pather.hpp"
#include "VQAPIException.hpp"
#include "VQFolder.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/chrono.hpp>
#include <boost/filesystem.hpp>
#include <boost/thread/locks.hpp>

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace norvex {
namespace impl {

namespace fs = boost::filesystem;
using Lock = boost::unique_lock<boost::mutex>;

// ---- Subscriptions

bool DAQBaseImpl::forAddressedParams(const std::string& path, const char* logText,
                                     const std::function<void(ModuleParamBase&)>& action) {
  std::string key;
  if (!stripModuleName(path, key)) return false;
  if (key.find('*') == std::string::npos) {
    const auto found = params_i.find(key);
    if (found == params_i.end()) return true;
    VQLOG(debug) << logText << path;
    action(*found->second);
    return true;
  }
  const boost::regex pattern = createPathRegex(key, 1);
  for (const auto& entry : params_i) {
    if (!boost::regex_match(entry.first, pattern)) continue;
    VQLOG(debug) << logText << entry.first;
    action(*entry.second);
  }
  return true;
}

void DAQBaseImpl::subscribe(const std::string& path) {
  if (forAddressedParams(path, "Module: subscribed to ", [](ModuleParamBase& p) { p.subscribe(); })) return;
  if (!finished_i) VQ_THROW(VQAPIException("Subscribing during a running recording is not supported."));
  Lock lock = ownerLock();
  connection_i.subscribe(path);
  if (path.find('*') == std::string::npos) subscribedDevicePaths_i.insert(path);
  subscribeSpecifics(path);
}

void DAQBaseImpl::unsubscribe(const std::string& path) {
  if (forAddressedParams(path, "Module: unsubscribed to ", [](ModuleParamBase& p) { p.unsubscribe(); })) return;
  if (!finished_i) VQ_THROW(VQAPIException("Unsubscribing during a running recording is not supported."));
  Lock lock = ownerLock();
  if (subscribedDevicePaths_i.count(path) != 0) {
    connection_i.unsubscribe(path);
    subscribedDevicePaths_i.erase(path);
  } else if (path.find('*') != std::string::npos) {
    connection_i.unsubscribe(path);
    const boost::regex pattern = createPathRegex(path, 1);
    for (auto it = subscribedDevicePaths_i.begin(); it != subscribedDevicePaths_i.end();) {
      it = boost::regex_match(*it, pattern) ? subscribedDevicePaths_i.erase(it) : std::next(it);
    }
  }
  unsubscribeSpecifics(path);
}

void DAQBaseImpl::subscribeToDevicePath(const std::string& path) {
  if (subscribedDevicePaths_i.count(path) != 0) return;
  connection_i.subscribe(path);
  subscribedDevicePaths_i.insert(path);
}

void DAQBaseImpl::unsubscribeFromDevicePath(const std::string& path) {
  if (subscribedDevicePaths_i.count(path) == 0) return;
  connection_i.unsubscribe(path);
  subscribedDevicePaths_i.erase(path);
}

// ---- Device paths and demodulator records

std::string defaultSavePath() { return VQFolder::webServerFolder(); }

std::string extractDeviceFromPath(const std::string& path) {
  const std::size_t begin = path.find_first_not_of('/');
  if (begin == std::string::npos) return std::string();
  const std::size_t end = path.find('/', begin);
  if (end == std::string::npos) return std::string();
  return path.substr(begin, end - begin);
}

std::string createDevicePath(const std::string& path, const std::string& device) {
  if (path.empty() || path[0] == '/') return path;
  Pather pather("device", device);
  pather.arg("relativepath", path);
  return pather.str("/$device$/$relativepath$");
}

namespace {
std::uint64_t toIndex(const std::string& text) {
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  errno = 0;
  const unsigned long long value = digits ? std::strtoull(text.c_str(), nullptr, 10) : 0;
  if (!digits || errno == ERANGE) VQ_THROW(VQAPIException("\"" + text + "\" is not a demodulator number."));
  return value;
}
}  // namespace

std::vector<std::uint64_t> availableDemods(DAQConnection& connection, const std::string& device) {
  std::vector<std::string> names;
  connection.listNodes(Pather("device", device).str("/$device$/demods/"), 0, names);
  std::vector<std::uint64_t> demods;
  for (const std::string& name : names) {
    if (!name.empty()) demods.push_back(toIndex(name));
  }
  return demods;
}

void SubscribeOneDemodInfo(std::vector<DemodInfo>& infos, std::uint64_t index) {
  if (infos.size() < index + 1) infos.resize(index + 1);
  infos[index].subscribed = true;
}

void UnsubscribeOneDemodInfo(std::vector<DemodInfo>& infos, std::uint64_t index) {
  if (index < infos.size()) infos[index].subscribed = false;
}

void SubscribeAllDemodInfo(std::vector<DemodInfo>& infos, DAQConnection& connection, const std::string& device) {
  // A device with more demodulators than the list grows it, as one does.
  for (std::uint64_t index : availableDemods(connection, device)) SubscribeOneDemodInfo(infos, index);
}

void UnsubscribeAllDemodInfo(std::vector<DemodInfo>& infos, DAQConnection&, const std::string&) {
  for (DemodInfo& info : infos) info.subscribed = false;
}

void handleDemodInfoSubscriptions(const std::string& path, std::vector<DemodInfo>& infos,
                                  std::vector<std::uint64_t>& indices, DAQConnection& connection,
                                  const std::string& device, MarkOneDemod markOne, MarkAllDemods markAll) {
  std::vector<std::string> elements;
  boost::split(elements, path, boost::is_any_of("/"), boost::token_compress_on);
  bool all = false;
  if (elements.size() >= 4 && elements[2] == "demods") {
    if (elements.size() >= 5 && elements[3] != "*") {
      const std::uint64_t index = toIndex(elements[3]);
      markOne(infos, index);
      indices.push_back(index);
      return;
    }
    all = true;
  } else if (path == "*") {
    all = true;
  }
  if (!all) return;
  markAll(infos, connection, device);
  for (std::uint64_t index = 0; index < infos.size(); ++index) indices.push_back(index);
}

// ---- Saving

void DAQBaseImpl::setSaveDirectory(const std::string& directory) {
  Lock lock(paramMutex_i);
  if (directory == saveDirectory_i) return;
  saveDirectory_i = directory;
  saveDirectoryChanged_i = true;
}

void DAQBaseImpl::setDataRoot(const std::string& root) {
  Lock lock(paramMutex_i);
  dataRoot_i = root;
  saveDirectoryChanged_i = true;
}

namespace {
bool isInside(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}
}  // namespace

fs::path DAQBaseImpl::insideDataRoot(const fs::path& directory) const {
  if (dataRoot_i.empty()) return directory;
  const fs::path root = fs::canonical(dataRoot_i);
  fs::path absolute = directory.is_absolute() ? directory : root / directory;
  const fs::path resolved = fs::weakly_canonical(sessionName_i.empty() ? absolute : absolute / sessionName_i);
  if (!isInside(resolved, root)) {
    VQ_THROW(VQAPIException("The save directory \"" + directory.string() + "\" is outside the data folder."));
  }
  return absolute;
}

std::pair<fs::path, std::uint32_t> DAQBaseImpl::getSaveParamsAndCreateSaveFolder() {
  Lock lock(paramMutex_i);
  if (saveDirectoryChanged_i || !dataRoot_i.empty()) {
    // With a data root the check runs for every save: a folder may have been
    // replaced by a link since the last one.
    const fs::path directory = insideDataRoot(saveDirectory_i);
    resolvedSaveDirectory_i = VQFolder::createDirectories(directory).string();
    insideDataRoot(resolvedSaveDirectory_i);
    saveDirectoryChanged_i = false;
  }
  return {fs::path(resolvedSaveDirectory_i), fileFormat_i};
}

void DAQBaseImpl::refuseFileName(const std::string& module, const std::string& fileName) const {
  if (fileName.empty() || isPlainName(fileName)) return;
  VQ_THROW(VQAPIException("The parameter '" + module + "/filename' holds \"" + fileName +
                          "\", which is not a plain file name (letters, digits, '.', '_', '-')."));
}

void DAQBaseImpl::refuseSavePath(const std::string& module, const std::string& directory) {
  Lock lock(paramMutex_i);
  try {
    insideDataRoot(directory);
  } catch (const VQException& e) {
    VQ_THROW(VQAPIException("The parameter '" + module + "/savepath' cannot be used: " + e.what()));
  }
}

std::pair<fs::path, std::uint32_t> DAQBaseImpl::saveFolderOf(const std::string& module) {
  try {
    return getSaveParamsAndCreateSaveFolder();
  } catch (const VQException& e) {
    VQ_THROW(VQAPIException("The parameter '" + module + "/savepath' cannot be used: " + e.what()));
  }
}

void DAQBaseImpl::save(const std::string& baseName, const FileFormatProperties& properties) {
  // The base name names a folder and files of its own: nothing of it may
  // climb out of the session folder.
  if (!isPlainName(baseName)) {
    VQ_THROW(VQAPIException("The file name \"" + baseName + "\" is not a plain file name."));
  }
  Lock lock(saveMutex_i);
  csvSeparator_i = properties.separator;
  saveRequested_i = true;
  bool timedOut = false;
  while (!saveReady_i) {
    const auto deadline = boost::chrono::steady_clock::now() +
                          boost::chrono::seconds(static_cast<std::int64_t>(timeout_i));
    if (saveCondition_i.wait_until(lock, deadline) == boost::cv_status::timeout) {
      timedOut = !saveReady_i;
      break;
    }
  }
  if (stopped()) {
    VQLOG(warning) << "Thread exited during transfer lock of recorder save.";
  } else if (timedOut) {
    // Withdrawn, so that a late answer cannot pass a stale snapshot to the
    // next save.
    saveRequested_i = false;
    VQ_THROW(VQAPIException("Timeout during save."));
  }
  saveRequested_i = false;
  saveReady_i = false;
  const auto params = getSaveParamsAndCreateSaveFolder();
  const std::uint32_t format = properties.format != 0 ? properties.format : params.second;
  executeSave(sessionName_i.empty() ? params.first : params.first / sessionName_i, format, baseName);
  ++saveCount_i;
}

void DAQBaseImpl::answerSaveRequest(const DAQNodeTree& results, bool asked) {
  if (!asked || !saveRequested_i) return;
  {
    Lock lock(saveMutex_i);
    if (!saveRequested_i || saveReady_i) return;
    saveTree_i.clear();
    results.copyTo(saveTree_i);
    saveReady_i = true;
    saveRequested_i = false;
  }
  saveCondition_i.notify_all();
}

void DAQBaseImpl::setDirectoryCounter(const std::string& baseName) {
  directoryCounter_i = 0;
  fs::path folder(resolvedSaveDirectory_i);
  if (!sessionName_i.empty()) folder /= sessionName_i;
  boost::system::error_code error;
  if (!fs::is_directory(folder, error)) return;
  bool found = false;
  std::uint64_t largest = 0;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!fs::is_directory(it->status())) continue;
    const std::string name = it->path().filename().string();
    if (name.find(baseName) == std::string::npos) continue;
    const std::size_t lastOther = name.find_last_not_of("0123456789");
    if (lastOther == std::string::npos || lastOther + 1 == name.size()) continue;
    const std::string digits = name.substr(lastOther + 1);
    // A folder of the user's own whose number does not fit never stops a save.
    if (digits.size() > 20) continue;
    errno = 0;
    char* endOfNumber = nullptr;
    const unsigned long long number = std::strtoull(digits.c_str(), &endOfNumber, 10);
    if (errno == ERANGE || number == std::numeric_limits<std::uint64_t>::max()) continue;
    largest = found ? std::max<std::uint64_t>(largest, number) : number;
    found = true;
  }
  if (found) directoryCounter_i = largest + 1;
}

void DAQBaseImpl::executeSave(const fs::path& folder, std::uint32_t format, const std::string& baseName) {
  setDirectoryCounter(baseName);
  SaveTarget target;
  target.folder = folder;
  target.baseName = baseName;
  target.counter = directoryCounter_i;
  target.separator = csvSeparator_i;
  writeSave(format == 1 ? SaveFormat::csv : SaveFormat::mat, target, saveTree_i);
}

// ---- History

void DAQBaseImpl::updateHistory(DAQNodeTree& tree, std::uint64_t timestamp) {
  const std::size_t chunks = tree.empty() ? 0 : tree.begin()->second->size();
  vqNodePtr& slot = tree["/history"];
  if (!slot) {
    slot = std::make_shared<vqData<vqWaveProperty>>(true);
    slot->setAllChunks(true);
  }
  auto history = std::dynamic_pointer_cast<vqData<vqWaveProperty>>(slot);
  if (!history) return;
  history->resize(chunks);
  if (chunks == 0) return;
  auto& latest = history->latestChunk();
  if (!latest.samples.empty()) return;
  vqWaveProperty entry;
  entry.timestamp = timestamp;
  entry.id = timestamp;
  entry.status = 1;
  latest.samples.push_back(entry);
  history->updateTimeStamp(timestamp);
}

bool wavePropertiesAreSorted(const std::vector<vqWaveProperty>& properties) {
  for (std::size_t i = 1; i < properties.size(); ++i) {
    if (properties[i].id > properties[0].id) return false;
  }
  return true;
}

void DAQBaseImpl::setWavePropertiesImpl(DAQNodeTree& tree, const std::string& path,
                                        const std::vector<vqWaveProperty>& properties) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) VQ_THROW(VQAPIException("Path " + path + " not found."));
  const auto found = tree.find(path.substr(slash));
  if (found == tree.end() || !found->second) VQ_THROW(VQAPIException("Path " + path + " not found."));
  Lock lock(paramMutex_i);
  auto history = std::dynamic_pointer_cast<vqData<vqWaveProperty>>(found->second);
  if (!history) return;
  if (!wavePropertiesAreSorted(properties)) {
    VQ_THROW(VQAPIException("The wave properties of " + path + " are not ordered from the newest to the oldest."));
  }
  auto& chunks = history->chunks();
  auto chunk = chunks.rbegin();
  for (const vqWaveProperty& property : properties) {
    while (chunk != chunks.rend() && ((*chunk)->samples.empty() || (*chunk)->samples.back().id != property.id)) {
      ++chunk;
    }
    if (chunk == chunks.rend()) {
      VQLOG(debug) << "Wave property with id = " << property.id << " not found";
      continue;
    }
    (*chunk)->samples.back() = property;
  }
}

}  // namespace impl
}  // namespace norvex
