#include "SessionUpload.hpp"

#include "LogText.hpp"
#include "SaveNames.hpp"
#include "Settings.hpp"
#include "VQException.hpp"
#include "VQFolder.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem.hpp>
#include <boost/regex.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace norvex {

const char* const kUpdaterOption = "--updater";

namespace {

namespace fs = boost::filesystem;

const char kInvalidTitle[] = "Invalid Upload";
const char kUpdateTitle[] = "Corvix Software Update";
const char kSettingsTitle[] = "Corvix Settings File Upload";
const char kEnvFileName[] = "corvix_update.env";
// Enough for any user's copies of one name; a loop without end otherwise.
const unsigned kMaxRenames = 10000;

std::string errorText(int error) { return std::strerror(error); }

void unsupported(std::ostream& messages, const std::string& type) {
  messages << "Uploaded file type '" << type << "' is not supported. Ignoring upload.\n";
}

void failed(std::ostream& messages, const std::string& text) {
  VQLOG(error) << escapeForLog(text);
  messages << "Error: " << text << "\n";
}

// ---- Settings files

// The checked copy is stored under the uploaded name or, when that is
// taken, under the first free "<stem>_<n>.xml"; a name is never replaced.
std::string storeSettingsFile(const UploadPlaces& places, const std::string& name, const UploadedFile& data,
                              std::ostream& messages) {
  VQLOG(status) << "Saving uploaded settings file " << escapeForLog(name);
  messages << "Saving uploaded settings file " << name << "\n";
  try {
    checkFileNameComponent(name);
  } catch (const VQException& e) {
    const std::string text = "The settings file name '" + name + "' is refused: " + e.what();
    VQLOG(warning) << escapeForLog(text);
    messages << text << " Ignoring upload.\n";
    return kSettingsTitle;
  }
  if (data.size > kMaxSettingsFileBytes) {
    messages << "Uploaded settings file is larger than " << kMaxSettingsFileBytes << " bytes. Ignoring upload.\n";
    return kSettingsTitle;
  }
  fs::path folder;
  try {
    folder = fs::weakly_canonical(VQFolder::createDirectories(places.settingFolder));
  } catch (const VQException& e) {
    failed(messages, std::string(e.what()) + " Ignoring upload.");
    return kSettingsTitle;
  } catch (const fs::filesystem_error& e) {
    failed(messages, std::string(e.what()) + " Ignoring upload.");
    return kSettingsTitle;
  }

  // The settings reader checks a file, so the bytes are checked in a private
  // copy before anything appears in the setting folder.
  const PrivateFolder scratch;
  if (!scratch.made()) {
    failed(messages, "No private folder for the check could be made: " + errorText(scratch.error()) + ".");
    return kSettingsTitle;
  }
  const std::string copy = scratch.file("upload.xml");
  if (const int error = copyToNewFile(data.path, copy, 0600)) {
    failed(messages, "The uploaded file could not be written for the check: " + errorText(error) + ".");
    return kSettingsTitle;
  }
  SettingsTree tree;
  std::string problem;
  if (readSettingsFile(tree, copy, problem) && !getRootSettingsNode(tree)) {
    problem = std::string("it has no '") + settingsTag + "' element";
  }
  if (!problem.empty()) {
    VQLOG(warning) << "Uploaded file '" << escapeForLog(name) << "' is not a settings file: " << escapeForLog(problem);
    messages << "Uploaded file '" << name << "' is not a settings file: " << problem << "\n";
    unsupported(messages, "text/xml");
    return kInvalidTitle;
  }

  const std::string stem = name.substr(0, name.rfind('.'));
  std::string stored = name;
  for (unsigned n = 0;; ++n) {
    if (n > 0) stored = stem + "_" + std::to_string(n) + ".xml";
    const fs::path target = folder / stored;
    // One plain name: its file lies in the setting folder itself.
    if (target.parent_path() != folder) {
      failed(messages, "The settings file name '" + stored + "' leads out of the setting folder.");
      return kSettingsTitle;
    }
    const int error = copyToNewFile(data.path, target.string(), 0666);
    if (error == 0) break;
    if (error != EEXIST || n == kMaxRenames) {
      failed(messages, "The settings file could not be saved as '" + stored + "': " + errorText(error) + ".");
      return kSettingsTitle;
    }
  }
  if (stored != name) {
    const std::string text = "User settings file '" + name + "' already exists, saving as '" + stored + "'";
    VQLOG(status) << escapeForLog(text);
    messages << text << "\n";
  }
  return kSettingsTitle;
}

// ---- Software update

// The program a command names, as the shell would find it (a name with a
// '/' as it is, else along PATH); empty when there is no such executable.
std::string findProgram(const std::string& command) {
  const auto runnable = [](const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  if (command.find('/') != std::string::npos) return runnable(command) ? command : std::string();
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = folders.find(':', start);
    const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + command;
    if (runnable(candidate)) return candidate;
    if (end == std::string::npos) return std::string();
    start = end + 1;
  }
}

// Runs the updater without a shell; only a normal exit with status 0 is
// success.
void runUpdater(const std::string& program, const std::string& command, const std::string& envFile,
                std::ostream& messages) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The server's sockets and files stay with the server.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The server's threads block every signal; the updater must not inherit
  // that, or it could not be stopped.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string name = command;
  std::string argument = envFile;
  char* argv[] = {&name[0], &argument[0], nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    failed(messages, "Corvix software update executable '" + command + "' (web server option " + kUpdaterOption +
                         ") could not be started: " + errorText(spawned) + ". Ignoring upload.");
    return;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      failed(messages, "Corvix update failed: the updater could not be waited for: " + errorText(errno) + ".");
      return;
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    VQLOG(status) << "Corvix software update successful, server will be restarted by update process";
    messages << "Corvix software update successful. The servers will be restarted...\n"
             << "Refresh your browser window to access the newly installed Corvix installation\n";
    return;
  }
  std::string text = "Corvix update failed with exit status " + std::to_string(status);
  if (WIFSIGNALED(status)) {
    text += ", terminated by signal " + std::to_string(WTERMSIG(status));
  } else {
    text += ", child exit status " + std::to_string(WEXITSTATUS(status));
  }
  VQLOG(error) << text;
  messages << text << "\n";
}

std::string installUpdate(const UploadPlaces& places, const std::string& name, const UploadedFile& data,
                          std::ostream& messages) {
  VQLOG(status) << "Starting Corvix software update using installer file " << name;
  messages << "Starting Corvix software update using  installer file " << name << "\n";
  if (!boost::algorithm::starts_with(places.deviceType, "WX")) {
    messages << "Corvix software update is not supported for device type " << places.deviceType
             << ". Ignoring upload.\n";
    return kUpdateTitle;
  }
  if (places.updaterCommand.empty()) {
    const std::string text = std::string("Corvix software update executable is not configured (web server option ") +
                             kUpdaterOption + "). Ignoring upload.";
    VQLOG(warning) << text;
    messages << text << "\n";
    return kUpdateTitle;
  }
  const std::string program = findProgram(places.updaterCommand);
  if (program.empty()) {
    const std::string text = "Corvix software update executable '" + places.updaterCommand + "' (web server option " +
                             kUpdaterOption + ") does not exist. Ignoring upload.";
    VQLOG(error) << escapeForLog(text);
    messages << text << "\n";
    return kUpdateTitle;
  }
  if (data.size > places.maxInstallerBytes) {
    messages << "Corvix software installer " << name << " is larger than " << places.maxInstallerBytes
             << " bytes. Ignoring upload.\n";
    return kUpdateTitle;
  }
  const PrivateFolder folder;
  if (!folder.made()) {
    failed(messages, "No private folder for the installer could be made: " + errorText(folder.error()) + ".");
    return kUpdateTitle;
  }
  // The name matched the installer pattern: one plain name.
  const std::string installer = folder.file(name);
  if (const int error = copyToNewFile(data.path, installer, 0600)) {
    failed(messages, "The installer could not be written: " + errorText(error) + ".");
    return kUpdateTitle;
  }
  const std::string envFile = folder.file(kEnvFileName);
  const std::string line = "INSTALLER_FILE=" + installer + "\n";
  if (const int error = writeNewFile(envFile, line.data(), line.size(), 0600)) {
    failed(messages, "The updater's environment file could not be written: " + errorText(error) + ".");
    return kUpdateTitle;
  }
  runUpdater(program, places.updaterCommand, envFile, messages);
  return kUpdateTitle;
}

}  // namespace

std::string acceptUpload(const UploadPlaces& places, const std::string& fileName, const std::string& contentType,
                         const UploadedFile& data, std::ostream& messages) {
  VQLOG(status) << "Uploaded file: '" << escapeForLog(fileName) << "' type: " << escapeForLog(contentType)
                << " size: " << data.size << " bytes";
  messages << "Uploaded file: " << fileName << "\nType: " << contentType << "\nSize: " << data.size << " bytes\n";
  if (data.size == 0) {
    messages << "Uploaded file is empty. Ignoring upload.\n";
    return kInvalidTitle;
  }
  static const boost::regex installerName("CorvixLinuxARM32-[0-9]{2}\\.[0-9]{2}\\.[0-9]+\\.tar\\.gz",
                                          boost::regex::perl);
  if ((contentType == "application/x-gzip" || contentType == "application/gzip") &&
      boost::regex_match(fileName, installerName)) {
    return installUpdate(places, fileName, data, messages);
  }
  if (contentType == "text/xml" && boost::algorithm::ends_with(fileName, ".xml")) {
    return storeSettingsFile(places, fileName, data, messages);
  }
  unsupported(messages, contentType);
  return kInvalidTitle;
}

}  // namespace norvex
