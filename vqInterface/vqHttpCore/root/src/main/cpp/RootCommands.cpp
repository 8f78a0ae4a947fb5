/*
 * Carries out the commands a page sends and replays the operator's batch file. A poll's list is
 * split, parsed as a whole and thinned of outdated sets, then each command runs guarded, so that
 * one failure does not stop the rest; an empty list runs one delayed command instead. Both roads
 * meet in run, which tests the role and passes the command to a page element or to runSet, where
 * values part into session paths and device nodes. Failures go to the message area or, for a set
 * with a field, to answers_i, which is written out with the response. fieldsOfSets_i ties a path
 * to its field while a list is processed.
 */
#include "RootCommands.hpp"

#include "CmdParser.hpp"
#include "DAQConnection.hpp"
#include "Escape.hpp"
#include "HTMLIdMap.hpp"
#include "HTMLObjectRoot.hpp"
#include "HTTPSession.hpp"
#include "IntegerFit.hpp"
#include "LogText.hpp"
#include "MessageArea.hpp"
#include "PageMessages.hpp"
#include "PartBinding.hpp"
#include "PathSubscription.hpp"
#include "ResponseChunk.hpp"
#include "SessionContext.hpp"
#include "Subscriber.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"
#include "WebServerProperties.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace norvex {

namespace {

const std::string kSeparator(55, '-');
const char* const kCommandFailed = "The page's command could not be carried out";

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// An item of a poll's list or a command URI, refused unless it is exactly one
// command.
CmdParser parseCommand(const std::string& item) {
  try {
    return CmdParser::parseItem(item);
  } catch (const std::invalid_argument& e) {
    // Turned into a VQAPIException because runGuarded does not catch std::invalid_argument, which
    // would otherwise leave processCommands and drop the rest of the list.
    VQ_THROW(VQAPIException(std::string("Refused a command: ") + e.what()));
  }
}

// The data is left out of the comparison, since a newer value is the very case looked for. The
// path lists must be equal as a whole: a later set of "a" and "b" does not replace an earlier set
// of "a" alone.
bool supersedes(const CmdParser& later, const CmdParser& earlier) {
  return later.getAction() == earlier.getAction() && later.getId() == earlier.getId() &&
         later.getPaths() == earlier.getPaths();
}

[[noreturn]] void refuse(const std::string& message) { VQ_THROW(VQAPIException(message)); }

// An integer field's text as the 64-bit number the client core sends: a
// number in another form ("1e12") is taken, one beyond 64 bits is the end
// nearest to it (the data server clamps it further to the node's type);
// boost::bad_lexical_cast for a text that is no number.
std::int64_t integerOfEntry(const std::string& text) {
  std::int64_t whole = 0;
  // The integer form is tried first because a double holds only 53 bits exactly: 9007199254740993
  // read as a double would become 9007199254740992.
  if (boost::conversion::try_lexical_convert(text, whole)) return whole;
  const IntegerFit<std::int64_t> fit = fitInteger<std::int64_t>(boost::lexical_cast<double>(text));
  // A text can read as a double and still be no number; it throws the same exception as unreadable
  // text, so setDevicePath answers both alike.
  if (!fit.number) boost::throw_exception(boost::bad_lexical_cast());
  return fit.value;
}

// What a failed command of the page was, as a sentence's start.
std::string commandAction(const CmdParser& command) {
  // Only a set of exactly one path can name what failed; a set of several gets the general
  // sentence.
  if (command.getAction() == "set" && command.getPaths().size() == 1) {
    return "The value of " + escapeForLog(command.getPaths().front()) + " could not be set";
  }
  return kCommandFailed;
}

}  // namespace

// Holds the full role together with the set-up flag, which lifts the limits of refusedFromBrowser.
const CommandSource CommandSource::server{Role::full, true};

namespace detail {

RootCommands::RootCommands(HTMLObjectRoot& root, SessionContext& context, MessageArea& messages)
    : root_i(root),
      context_i(context),
      messages_i(messages),
      footerMessage_i(std::make_shared<LocalParameterString>(&context, std::string())),
      batch_i(std::make_shared<LocalParameterInt>(&context, std::int64_t(0))),
      answers_i(context) {}

void RootCommands::bind(HTMLObjectRoot& root) {
  bindPart(footerMessage_i, "/local/footermessage", root);
  bindPart(batch_i, "/local/batch", root, [this](const std::string& path) { onChangeBatch(path); });
  // A page object whose change handler fails says so in the message dialog;
  // the session goes on.
  context_i.paths_i.setFailureReporter([this](const std::string& path, const std::string& text) {
    // runSet notes the field before it sets the path, so a change handler that fails during that
    // set is found here and answered beside the field. A path without a noted field is reported in
    // the message area.
    const auto field = fieldsOfSets_i.find(path);
    if (field != fieldsOfSets_i.end()) {
      answers_i.refuseEntry(field->second, text);
      return;
    }
    messages_i.showCommandError("The change of " + path + " could not be applied", text);
  });
}

// Runs one poll's commands in the order sent. All items are parsed before the first one runs,
// which lets the loop below look ahead for later sets of the same paths.
void RootCommands::processCommands(const std::string& commands, CommandSource source) {
  // Fields noted for an earlier list must not receive failures that belong to this one.
  fieldsOfSets_i.clear();
  if (!commands.empty()) {
    std::vector<std::string> items;
    boost::algorithm::split(items, commands, boost::algorithm::is_any_of(";"));
    // Each item is parsed once, and what runs is the command parsed here.
    std::vector<std::pair<std::string, CmdParser>> parsed;
    for (std::string& item : items) {
      boost::algorithm::trim(item);
      // An empty item (";;" or a trailing ";") carries no command.
      if (item.empty()) continue;
      // An item that cannot be parsed is reported and left out; the others still run.
      runGuarded([&] { parsed.emplace_back(item, parseCommand(item)); }, kCommandFailed, true);
    }
    for (std::size_t i = 0; i < parsed.size(); ++i) {
      const CmdParser& command = parsed[i].second;
      bool superseded = false;
      // Only sets can be outdated by later ones: from a=1, b=3, a=2 the first is dropped, and b=3
      // and then a=2 run. Other actions, such as repeated pans, all run.
      if (command.getAction() == "set") {
        for (std::size_t j = i + 1; j < parsed.size() && !superseded; ++j) {
          superseded = supersedes(parsed[j].second, command);
        }
      }
      if (superseded) continue;
      // A field's refused entry is told beside the field, in the words of
      // its label; the message area tells of the rest.
      const bool field = command.getAction() == "set" && !command.getId().empty();
      const std::string failure = runGuarded([&] { run(command, parsed[i].first, source); }, commandAction(command),
                                             !field);
      if (!failure.empty() && command.getAction() == "set") answers_i.refuseEntry(command.getId(), failure);
    }
  } else if (!context_i.delayedCommands_i.empty()) {
    const std::shared_ptr<CmdParser> delayed = context_i.delayedCommands_i.front();
    // Taken off the queue before it runs, so a command that fails is not tried again with the next
    // empty poll. One command runs per empty poll, and the poll that empties the queue also
    // reports the end to the root.
    context_i.delayedCommands_i.pop_front();
    runGuarded([&] { context_i.ids_i.get(delayed->getId())->action(*delayed); }, kCommandFailed, true);
    if (context_i.delayedCommands_i.empty()) root_i.delayedCommandsDone();
  }
  std::string entry;
  context_i.connection_i.getLastLogEntry(entry);
  // Without a new log entry the footer keeps the last one.
  if (!entry.empty()) footerMessage_i->setIfChanged(entry);
}

// Returns the failure's text, or an empty string for success. Callers rely on that difference, so
// a failure without a text of its own is given one below.
std::string RootCommands::runGuarded(const std::function<void()>& command, const std::string& action, bool shown) {
  std::string failure;
  try {
    command();
    return failure;
  } catch (const VQHTTPSessionException&) {
    // Session exceptions must reach the caller, as the end of a session does on unload. Their
    // handler stands before the one for VQException so that it is tried first.
    throw;
  } catch (const VQException& e) {
    failure = e.what();
  } catch (const boost::bad_lexical_cast& e) {
    failure = e.what();
  } catch (const std::out_of_range& e) {
    failure = e.what();
  }
  if (failure.empty()) failure = "The command failed.";
  if (shown) messages_i.showCommandError(action, failure);
  return failure;
}

// Runs without runGuarded: exceptions go to the caller, and the batch replay uses that to stop.
void RootCommands::link(const std::string& text, CommandSource source) { run(parseCommand(text), text, source); }

void RootCommands::run(const CmdParser& command, const std::string& text, CommandSource source) {
  // The role is tested before anything else, so a refused command has no effect and is not passed
  // to logCommand.
  if (!RoleRules::allows(source.role, command)) {
    VQLOG(warning) << "Refused a " << RoleRules::name(source.role) << " command: " << escapeForLog(text);
    refuse(RoleRules::refusal(source.role));
  }
  const std::string& action = command.getAction();
  const std::vector<std::string>& paths = command.getPaths();
  const std::vector<std::string>& data = command.getData();
  HTMLIdMap& ids = context_i.ids_i;
  // An id the page does not know is logged and is not a failure: the command ends without a
  // message to the user.
  const auto missing = [](const std::string& id) { VQLOG(warning) << "No element found with id " << escapeForLog(id); };

  if (action == "select") {
    if (paths.empty()) refuse("Path is empty for select command.");
    VQLOG(debug) << "Action select on path " << escapeForLog(paths.front()) << ".";
    // A plot's zoom gesture: the zoom word and the two pixel values.
    if (!data.empty()) {
      if (ids.has(paths.front())) {
        ids.get(paths.front())->onZoom(data.front(), command.getX(), command.getY());
      } else {
        missing(paths.front());
      }
    }
  } else if (action == "register") {
  } else if (action == "reload") {
    VQLOG(status) << kSeparator;
    VQLOG(status) << "Page reload detected.";
    VQLOG(status) << kSeparator;
    root_i.resizeTo(command.getX(), command.getY());
  } else if (action == "set") {
    runSet(command, source);
  } else if (action == "mousewheelh" || action == "mousewheelv") {
    if (command.getId().empty() || data.empty()) refuse("Path or data is empty for " + action + " command.");
    VQLOG(debug) << "Action " << action << " on " << escapeForLog(command.getId()) << " with value "
                 << escapeForLog(data.front());
    // Text that is no number throws here and becomes the command's failure in runGuarded, whether
    // or not the element exists.
    const double value = boost::lexical_cast<double>(data.front());
    if (!ids.has(command.getId())) {
      missing(command.getId());
    } else if (action == "mousewheelh") {
      ids.get(command.getId())->zoomWheelX(value, double(command.getX()));
    } else {
      ids.get(command.getId())->zoomWheelY(value, double(command.getY()));
    }
  } else if (action == "resize") {
    VQLOG(debug) << "Action resize with size (" << command.getX() << ", " << command.getY() << ").";
    root_i.resizeTo(command.getX(), command.getY());
  } else if (action == "pan") {
    if (paths.empty()) refuse("Path is empty for pan command.");
    // The target of a pan is its path, and the command's id is handed on as an argument. For
    // wheel, clicked and command actions the id itself is the target.
    if (ids.has(paths.front())) {
      ids.get(paths.front())
          ->onPan(command.getX(), command.getY(), command.getId(), command.getVelocity(), command.getLive());
    } else {
      missing(paths.front());
    }
  } else if (action == "hide") {
    if (data.empty() || paths.empty()) refuse("Path or data is empty for hide command.");
    // The cast to bool reads "1" and "0"; a word such as "true" throws and the element keeps its
    // state.
    const bool inactive = boost::lexical_cast<bool>(data.front());
    VQLOG(debug) << "Changing inactive of " << escapeForLog(paths.front()) << " to " << (inactive ? 1 : 0) << ".";
    if (ids.has(paths.front())) {
      ids.get(paths.front())->setSuppressed(inactive);
    } else {
      missing(paths.front());
    }
  } else if (action == "clicked") {
    if (data.empty()) refuse("Data is empty for clicked command.");
    if (ids.has(command.getId())) {
      ids.get(command.getId())->onClicked(data.front(), command.getX(), command.getY());
    } else {
      missing(command.getId());
    }
  } else if (action == "gesture") {
    if (paths.empty()) refuse("Path is empty for gesture command.");
    if (ids.has(paths.front())) {
      ids.get(paths.front())->onGesture(command.getScale(), command.getRotation());
    } else {
      missing(paths.front());
    }
  } else if (action == "command") {
    if (ids.has(command.getId())) {
      ids.get(command.getId())->action(command);
    } else {
      missing(command.getId());
    }
  } else if (action == "unload") {
    const std::string& session = root_i.sessionId();
    if (!session.empty()) {
      VQLOG(status) << kSeparator;
      VQLOG(status) << "Page unload detected.";
      VQLOG(status) << kSeparator;
      // The throw passes through runGuarded, so the commands after an unload in the same list do
      // not run and the unload is not passed to logCommand. With an empty session number nothing
      // is thrown.
      VQ_THROW(VQHTTPSessionClosedException("Closing session " + session + " due to page unload"));
    }
  }
  // Reached by commands that did not throw, including "register", actions no branch knows and
  // commands whose element was not found.
  root_i.logCommand(text);
}

bool RootCommands::refusedFromBrowser(const std::string& path, CommandSource source) const {
  if (source.setUp) return false;
  // The session number names folders and log files, and the settings folder
  // is the operator's: neither is the page's to choose.
  return path == "/local/sessionid" || path == root_i.settings().moduleParameterPath("path");
}

// Pairs each path with the value at the same position and handles them one by one; a path that is
// skipped does not hold up those after it.
void RootCommands::runSet(const CmdParser& command, CommandSource source) {
  // Asked again where the nodes are set: no road to this point may open
  // them to a role that may not set them.
  if (!RoleRules::allows(source.role, command)) refuse(RoleRules::refusal(source.role));
  const std::vector<std::string>& paths = command.getPaths();
  const std::vector<std::string>& data = command.getData();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    // With several paths, those beyond the last value are skipped: three paths with two values set
    // the first two. A single path without a value gets past this test, and data.at below throws
    // std::out_of_range, which runGuarded reports.
    if (paths.size() >= 2 && i >= data.size()) {
      VQLOG(error) << "Path string number to small for the given data. This error should be fixed.";
      continue;
    }
    const std::string& value = data.at(i);
    if (refusedFromBrowser(path, source)) {
      VQLOG(warning) << "Ignored a page's set of '" << escapeForLog(path) << "': only the web server sets it.";
      continue;
    }
    if (root_i.settings().settingsNameRefused(path, value, source)) continue;
    if (startsWith(path, "/local/") || startsWith(path, "/module/")) {
      if (source.setUp && path == "/local/sessionid") {
        // The set-up command carries the access token; the path holds the
        // session number.
        root_i.takeAccessToken(value);
        // Skipping the set below keeps the token out of /local/sessionid, which goes on holding
        // the session number.
        continue;
      }
      const std::string& field = command.getId();
      // Noted before the set, since the change handler may fail while the set is still running and
      // the failure reporter looks the field up then.
      if (!field.empty()) fieldsOfSets_i[path] = field;
      // Read before the set, so that it marks the connection's state ahead of anything the change
      // handlers send.
      const std::uint32_t before = context_i.connection_i.lastTag();
      context_i.paths_i.set(path, value);
      if (!field.empty()) answers_i.awaitSessionAnswer(field, path, before);
      continue;
    }
    // Every path outside /local/ and /module/ is taken as a node of the device.
    setDevicePath(path, command.getFormat(), value, command.getId());
  }
}

// Converts the text by the command's format, writes it to the node and asks for the value back.
// Bad numbers and refusals by the connection are answered here and not thrown, so runSet goes on
// with its remaining paths.
void RootCommands::setDevicePath(const std::string& path, const std::string& format, const std::string& value,
                                 const std::string& field) {
  DAQConnection& connection = context_i.connection_i;
  try {
    if (format == "double") {
      connection.setDouble(path, boost::lexical_cast<double>(value));
    } else if (format == "int") {
      connection.setInt(path, integerOfEntry(value));
    } else if (format == "bool") {
      connection.setInt(path, boost::lexical_cast<bool>(value) ? 1 : 0);
    } else if (format == "string") {
      // The length is passed along, so the text is sent as it is, including any null byte inside
      // it.
      connection.setByte(path, reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
    }
  } catch (const boost::bad_lexical_cast&) {
    VQLOG(warning) << "Warning: Bad lexical cast for element '" << escapeForLog(value) << "'.";
    answers_i.refuseEntry(field, "\u201c" + value + "\u201d is not a number; type a number");
    return;
  } catch (const VQAPIException& e) {
    VQLOG(warning) << "Could not set value on device path '" << escapeForLog(path) << "': " << e.what();
    answers_i.refuseEntry(field, e.what());
    return;
  }
  // The device's own value comes back with a later poll, so every field
  // bound to the node shows what the device took; the get's reply follows
  // that value, and tells the field which value answers its entry.
  if (field.empty()) {
    connection.asyncGetAsEvent(path);
    return;
  }
  answers_i.awaitDeviceAnswer(field, path, connection.watchedGetAsEvent(path));
}

// Replays the operator's file when the batch value becomes 1. The lines go through link and so
// through the same role test and path checks as commands from a poll.
void RootCommands::onChangeBatch(const std::string&) {
  if (batch_i->get() != 1) return;
  if (root_i.sessionId() == "0") {
    VQLOG(error) << "Cannot load own batch file '" << escapeForLog(root_i.sessionId()) << "'.";
    return;
  }
  const std::string file = context_i.props_i != nullptr ? context_i.props_i->batchFile : std::string();
  if (file.empty()) {
    // A batch replays browser commands with the session's rights; only the
    // operator chooses one.
    const std::string text =
        "Command batches are off: the web server replays only a batch file its operator names with --batch-file.";
    VQLOG(warning) << text;
    messages_i.show(true, text);
    return;
  }
  VQLOG(status) << "Will load batch file.";
  std::ifstream batch(file);
  for (std::string line; std::getline(batch, line);) {
    VQLOG(status) << escapeForLog(line);
    std::vector<std::string> fields;
    boost::algorithm::split(fields, line, [](char c) { return c == '\t'; });
    // The command is the second field, so a line without a tab, an empty one included, carries
    // none.
    if (fields.size() < 2) continue;
    try {
      // The source is a page with the full role and not CommandSource::server, so settings file
      // names in a batch are still checked.
      link(fields[1], CommandSource::page(Role::full));
    } catch (const VQException& e) {
      VQLOG(error) << e.getInfo();
      // Lines after a failed command are not run, unlike the items of a poll's list, which are
      // independent of each other.
      return;
    }
  }
}

// HTMLObjectRoot::writeBegin calls this, so refusals go out at the beginning of a response.
void RootCommands::writeRefusals(ResponseBuilder& builder) { answers_i.writeRefusals(builder); }

void RootCommands::writeAnswers(ResponseBuilder& builder) { answers_i.writeAnswers(builder); }

}  // namespace detail
}  // namespace norvex
