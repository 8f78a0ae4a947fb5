/*
 * Implements a browser session whose answers a test can predict and whose failures it can trigger
 * by command text. The constructor optionally connects a device and builds its FixturePage, init
 * delivers the first page, and later polls and commands change the stored values and report them.
 * Set commands, whether from linkSVG or from a poll in page mode, meet in setValue, which stores a
 * local value or writes a device node. One mutex serialises polls, commands and stop. A separate
 * session thread only idles until a poll sets a failure for it to throw.
 */
#include "FixtureSession.hpp"

#include "CmdParser.hpp"
#include "DAQConnection.hpp"
#include "ExceptionCarrier.hpp"
#include "FixturePage.hpp"
#include "Localization.hpp"
#include "MD5.hpp"
#include "PollReply.hpp"
#include "VQAPIException.hpp"
#include "VQBase.hpp"
#include "VQBaseImpl.hpp"
#include "WebUIConfig.hpp"

#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/filesystem.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace norvex {
namespace test {

namespace {

enum class ThreadFailure { none, common, memory, unknown };

class FixtureThreadImpl : public impl::VQBaseImpl {
public:
  explicit FixtureThreadImpl(exception::ExceptionCarrier& carrier) : VQBaseImpl("HTTPSession", carrier) {}
  // Set by the thread that handles a poll and read by the session thread, hence atomic. It is not
  // reset once set.
  std::atomic<ThreadFailure> failure{ThreadFailure::none};

  void pre() override {}
  // Does one short step per call. A failure set during the sleep is therefore thrown by the next
  // call, not at once.
  void run() override {
    switch (failure.load()) {
      case ThreadFailure::common: VQ_THROW(VQException("Fixture session thread failed."));
      case ThreadFailure::memory: throw std::bad_alloc();
      case ThreadFailure::unknown: throw std::runtime_error("Fixture session thread failed unknowingly.");
      case ThreadFailure::none: break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
};

class FixtureThread : public VQBase {
public:
  explicit FixtureThread(std::shared_ptr<FixtureThreadImpl> impl) : VQBase(std::move(impl)) {}
  void pre() override { threadImpl().pre(); }
  void run() override { threadImpl().run(); }
  // The unchecked cast holds because the constructor accepts nothing but a FixtureThreadImpl.
  FixtureThreadImpl& threadImpl() const { return static_cast<FixtureThreadImpl&>(*impl()); }
};

// Works character by character, so the ampersand of an inserted entity is not escaped again.
// Apostrophes pass unchanged, so attribute values made with this function must stand in double
// quotes.
std::string xmlText(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The poll command that asks for one fragment of every type, followed by the
// text's bytes in hexadecimal (the poll message itself splits at ':' and
// trims blanks, so the text travels encoded).
const char kRepliesCommand[] = "replies-";

// Takes two digits per byte: "6162" gives "ab", and a single digit left at the end is ignored, so
// "616" gives "a". A pair that does not start with a number makes std::stoi throw, which fails the
// poll.
std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// Compares whole items without trimming: the list "3,12" matches session 12 but not session 1, and
// a blank after a comma becomes part of the number.
bool listedToFail(const std::string& number) {
  const char* list = std::getenv("VQ_TEST_FAIL_SESSIONS");
  if (list == nullptr) return false;
  std::vector<std::string> numbers;
  boost::algorithm::split(numbers, std::string(list), [](char c) { return c == ','; });
  for (const std::string& n : numbers) {
    if (n == number) return true;
  }
  return false;
}

// The query of a command URI: between the first and the second '?'.
std::string queryOf(const std::string& target) {
  std::vector<std::string> parts;
  boost::algorithm::split(parts, target, [](char c) { return c == '?'; });
  // A target without '?' splits into one part and yields an empty query.
  return parts.size() < 2 ? std::string() : parts[1];
}

class FixtureSession : public HTTPSession {
public:
  // Takes what it needs from the properties during construction. An empty device serial leaves
  // connection_i and page_i null, and the other methods test for that.
  FixtureSession(exception::ExceptionCarrier& carrier, const WebServerProperties& properties, const std::string& number)
      : number_i(number),
        serial_i(properties.deviceSerial),
        websocket_i(properties.websocket),
        pageFile_i(pageFileOf(properties)),
        localizationFile_i(properties.resourcePath("localization.xml")),
        impl_i(std::make_shared<FixtureThreadImpl>(carrier)),
        thread_i(std::make_shared<FixtureThread>(impl_i)) {
    writeApiLog(properties.dataFolder);
    if (!serial_i.empty()) {
      connection_i = std::make_unique<DAQConnection>(properties.serverIp, properties.serverPort,
                                                     static_cast<VQAPIVersion_enum>(properties.apiLevel));
      connection_i->connect();
      connection_i->connectDevice(serial_i, "1GbE", "");
      // The page keeps a reference to the connection, so it is made last. The session number in
      // the folder name keeps sessions apart, which matters because the page deletes its folder
      // when it is destroyed.
      page_i = std::make_unique<FixturePage>(*connection_i, carrier, properties.dataFolder + "/page_" + number_i,
                                             frequencyPath());
    }
  }

  ~FixtureSession() override {
    // The page ends its subscriptions through the connection, so it has to go before the
    // disconnect.
    page_i.reset();
    if (connection_i) {
      try {
        // An exception leaving a destructor would end the program, so a failed disconnect is
        // swallowed.
        connection_i->disconnect();
      } catch (const std::exception&) {
      }
    }
  }

  void start() override { thread_i->start(); }
  // Under the poll's mutex, as a real session's stop closes its recording:
  // a poll caught in its work keeps the stop waiting.
  void stop() override {
    const std::lock_guard<std::mutex> lock(mutex_i);
    thread_i->stop();
  }
  // Takes no lock, so the state can be asked even while a poll holds the mutex.
  bool stopped() override { return thread_i->stopped(); }

  void init(std::stringstream& page) override {
    // The environment is read at each init, before anything is written to the page.
    if (listedToFail(number_i)) VQ_THROW(VQHTTPSessionException("Fixture session " + number_i + " refuses to start."));
    if (!pageFile_i.empty()) {
      const std::lock_guard<std::mutex> lock(mutex_i);
      // The lock is needed because filling the page also registers fields that polls read.
      writePageFile(page);
      return;
    }
    page << "<?xml version=\"1.0\" encoding=\"utf-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>"
            "fixture session</title></head><body><div id=\"session\" data-number=\""
         << number_i << "\" data-token=\"" << xmlText(local("/local/sessionid")) << "\"></div></body></html>";
  }

  using HTTPSession::linkSVG;
  using HTTPSession::pollAJAX;
  // The fixture takes a viewer's commands like any other: the web server's
  // own checks are what its tests look at.
  void pollAJAX(std::stringstream& reply, BinaryResponse_t& blocks, const std::string& commands,
                Role /*role*/) override {
    const std::lock_guard<std::mutex> lock(mutex_i);
    // Counted before the failure commands are looked at, so a failed poll uses up a number: after
    // poll 1 and a "fail-session", the next reply says n="3".
    ++polls_i;
    if (commands == "fail-session") VQ_THROW(VQHTTPSessionException("Fixture session failed."));
    if (commands == "fail-devicelost") VQ_THROW(VQHTTPSessionDeviceLostException());
    if (commands == "fail-memory") throw std::bad_alloc();
    // The thread failures only set the flag. This poll still answers normally, and the session
    // thread throws on its own.
    if (commands == "fail-thread") impl_i->failure = ThreadFailure::common;
    if (commands == "fail-threadmemory") impl_i->failure = ThreadFailure::memory;
    if (commands == "fail-threadunknown") impl_i->failure = ThreadFailure::unknown;
    // A poll caught in its work (a drawing that does not end): it holds the
    // session for two minutes, longer than any stop may wait.
    if (commands == "hang") std::this_thread::sleep_for(std::chrono::minutes(2));
    // The first byte of a block is its kind. Without a block list the image commands are merely
    // echoed.
    if (commands == "image" && blocks) blocks->push_back({1, 0x10, 0x20, 0x30});
    if (commands == "noise" && blocks) {
      // Bytes no deflating makes smaller (a linear congruential sequence's
      // high bytes), after the kind.
      std::vector<std::uint8_t> noise(4096);
      // The fixed start value gives the same bytes each time. Unsigned arithmetic wraps at 32
      // bits: the first state is 3554416254, whose high byte is 211.
      std::uint32_t state = 12345;
      for (std::uint8_t& byte : noise) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 24);
      }
      // Written after the loop, which has filled this position as well; the 211 there is replaced
      // by the kind.
      noise[0] = 1;
      blocks->push_back(std::move(noise));
    }
    if (commands == "images" && blocks) {
      std::vector<std::uint8_t> large(4096);
      // The pattern repeats every seven bytes, so unlike the noise block it deflates well. Index 0
      // is then overwritten with the kind.
      for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i % 7);
      large[0] = 1;
      blocks->push_back(std::move(large));
      blocks->push_back({1, 0x10, 0x20, 0x30});
    }
    // The reply is gathered here first because the envelope needs the number of blocks, and the
    // page may still add some. It also keeps the reply untouched when a later step throws.
    std::ostringstream body;
    body << "<poll n=\"" << polls_i << "\">" << xmlText(commands) << "</poll>";
    // Runs before the values are written, so a set carried by this poll already shows in its own
    // reply.
    if (!pageFile_i.empty()) runCommands(commands, body);
    // Lists all local values in each reply, changed or not, sorted by path as the map keeps them.
    for (const auto& item : locals_i) {
      body << "<local path=\"" << xmlText(item.first) << "\">" << xmlText(item.second) << "</local>";
    }
    if (connection_i) {
      body << "<freq path=\"" << frequencyPath() << "\">" << connection_i->getDouble(frequencyPath()) << "</freq>";
    }
    if (page_i) {
      const bool replies = commands.rfind(kRepliesCommand, 0) == 0;
      // sizeof counts the terminating zero, so one less is the prefix length of 8: "replies-6162"
      // leaves "6162". A bare "replies-" still asks for the fragments, with an empty text, because
      // the pointer below is not null.
      const std::string text = replies ? fromHex(commands.substr(sizeof kRepliesCommand - 1)) : std::string();
      page_i->poll(body, blocks, replies ? &text : nullptr);
    }
    writeChangedFields(body);
    // As a poll reply does, the envelope names the blocks that follow.
    reply << pollEnvelope(blocks ? blocks->size() : 0) << body.str() << "</vq>";
  }

  void linkSVG(const std::string& target, Role /*role*/) override {
    const std::lock_guard<std::mutex> lock(mutex_i);
    const CmdParser command(queryOf(target));
    if (command.getAction() == "fail") VQ_THROW(VQHTTPSessionException("Fixture command failed."));
    // As the page root does: the page's unload ends its session.
    if (command.getAction() == "unload") {
      VQ_THROW(VQHTTPSessionClosedException("Closing session " + number_i + " due to page unload"));
    }
    // Other actions and a set without a path are ignored silently. setValue relies on this check,
    // since it takes the first path unasked.
    if (command.getAction() != "set" || command.getPaths().empty()) return;
    // An error in setValue reaches the caller here, whereas runCommands turns it into an element
    // of the reply.
    setValue(command);
  }

  void setRole(Role /*role*/) override {}

  void download(std::ostream& body, std::string& extension, std::string& baseName, const std::string& target,
                bool /*logged*/) override {
    const CmdParser command(queryOf(target));
    // Thrown before the body is touched, so no partial file precedes the error.
    if (command.getAction() == "missing") throw VQAPIException("Nothing to download for '" + command.getId() + "'.");
    body << "a,b\n1,2\n";
    extension = "csv";
    baseName = "data";
  }

  // Reads the stored file back, so that a test sees what arrived whole.
  void upload(const std::string& field, const std::string& fileName, const std::string& contentType,
              const UploadedFile& data, std::ostream& messages) override {
    std::ifstream in(data.path, std::ios::binary);
    MD5 digest;
    std::uint64_t read = 0;
    std::vector<char> block(std::size_t{64} * 1024);
    // The last, short read fails but still delivers bytes, hence the gcount test. A file of 100000
    // bytes comes as 65536 and then 34464, and the next read of 0 ends the loop.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
      digest.update(block.data(), static_cast<std::size_t>(in.gcount()));
      read += static_cast<std::uint64_t>(in.gcount());
    }
    // Gives both the announced size and the count read back, so a difference between them is
    // visible. A file that cannot be opened counts as 0 bytes.
    messages << "File '" << fileName << "' (" << data.size << " bytes, field " << field << ", type " << contentType
             << ") taken; read back " << read << " bytes, MD5 " << MD5::toHex(digest.finish()) << ".\n";
  }

  void updateStatistics(std::int64_t) override {}
  void autoSaveSettings() override {}
  std::string apiLogFile() override { return apiLog_i; }

private:
  // Static because the constructor calls it while members are still being initialised. An unset or
  // empty variable gives an empty name, and an empty pageFile_i means that page mode is off.
  static std::string pageFileOf(const WebServerProperties& properties) {
    const char* name = std::getenv("VQ_TEST_PAGE");
    return name == nullptr || *name == '\0' ? std::string() : properties.resourcePath(name);
  }

  // The first path of a set command takes its first data element.
  void setValue(const CmdParser& command) {
    // Callers hold the mutex and have checked that there is a path.
    const std::string& path = command.getPaths().front();
    const std::string value = command.getData().empty() ? std::string() : command.getData().front();
    if (path.rfind("/local/", 0) == 0) {
      locals_i[path] = value;
      setFormats_i[path] = command.getFormat();
      // Marked even when the new value equals the old one, so each set makes the field appear in
      // the next reply.
      changedLocals_i.insert(path);
      return;
    }
    if (!connection_i) throw VQAPIException("No device connected: " + path);
    // page_i is not null here, because the constructor creates it together with the connection. A
    // path the page subscribes to goes through its registry, any other straight to the device.
    if (page_i->set(path, value)) return;
    // std::stod throws on text that is no number, including the empty string of a set without
    // data.
    connection_i->syncSetDouble(path, std::stod(value));
  }

  // The set commands of a poll ("?query" items separated by ';'); a command
  // that fails is reported in the reply and the next one runs.
  void runCommands(const std::string& commands, std::ostream& reply) {
    std::vector<std::string> items;
    boost::algorithm::split(items, commands, [](char c) { return c == ';'; });
    for (std::string& item : items) {
      boost::algorithm::trim(item);
      // Skips a lone "?" and items that are not queries, such as the plain command texts.
      if (item.size() < 2 || item[0] != '?') continue;
      // The try block is inside the loop so that one bad item does not stop those after it.
      try {
        const CmdParser command(item.substr(1));
        if (command.getAction() == "set" && !command.getPaths().empty()) setValue(command);
      } catch (const std::exception& e) {
        reply << "<commanderror>" << xmlText(e.what()) << "</commanderror>";
      }
    }
  }

  // The initial page from the page file: macros filled, fields bound.
  void writePageFile(std::ostream& page) {
    namespace pt = boost::property_tree;
    pt::ptree tree;
    pt::read_xml(pageFile_i, tree, pt::xml_parser::trim_whitespace);
    LocalizationMap_t localization;
    fillLocalizeReplaceParams(localization, localizationFile_i);
    // Macros are replaced before bindFields reads the tree, so a path containing the device macro
    // is bound with the real serial.
    replaceLocalizeParams(tree,
                          {{"device", serial_i},
                           {"sessionId", local("/local/sessionid")},
                           {"websrvrev", "0"},
                           {"webSocketEnabled", websocket_i ? "true" : "false"}},
                          localization, "");
    WebUIConfig config(boost::filesystem::path(pageFile_i).parent_path().string());
    // The rules have to be read before bindFields asks for them. The configuration comes from the
    // folder of the page file.
    config.readRules(config.tree().get_child("config"));
    bindFields(tree, config);
    std::ostringstream text;
    pt::write_xml(text, tree, pt::xml_writer_make_settings<std::string>(' ', 0, "utf-8"));
    std::string markup = text.str();
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    // write_xml puts this declaration at the start of its output; it is cut off and the rest is
    // kept.
    if (markup.rfind(declaration, 0) == 0) markup.erase(0, declaration.size());
    page << markup;
  }

  // A /local field's value format is its rule's.
  void bindFields(const boost::property_tree::ptree& element, const WebUIConfig& config) {
    for (const auto& child : element) {
      // The property tree keeps an element's attributes in a child of this name, which is not an
      // element to visit.
      if (child.first == "<xmlattr>") continue;
      const std::string id = child.second.get("<xmlattr>.id", "");
      const std::string paths = child.second.get("<xmlattr>.data-vqpath", "");
      // Only the first path of a list counts: "/dev1/a,/dev1/b" gives "/dev1/a". Without a comma,
      // find returns npos and the whole text is taken.
      const std::string path = paths.substr(0, paths.find(','));
      if (!id.empty() && path.rfind("/local/", 0) == 0) {
        const std::string rule = child.second.get("<xmlattr>.data-vqconfig", "");
        localFields_i.push_back({id, path, config.getRule(rule).ruleTree().get("<xmlattr>.format", "string")});
        // Counts as changed from the start, so the first poll after the page delivers the field
        // even if its value was never set.
        changedLocals_i.insert(path);
      } else if (!id.empty() && !path.empty() && page_i) {
        // Without a device there is no page, and fields with device paths stay unbound.
        page_i->addView(id, "double", path);
      }
      // Descends whether or not this element was bound, so nested fields are found as well.
      bindFields(child.second, config);
    }
  }

  void writeChangedFields(std::ostream& reply) {
    if (pageFile_i.empty()) return;
    for (const auto& field : localFields_i) {
      // Several fields may show the same path, so the set is only read here and cleared after both
      // loops. If a poll throws before this method, the changes stay for the next reply.
      if (changedLocals_i.count(field.path) == 0) continue;
      reply << "<data childid=\"" << xmlText(field.id) << "\" type=\"" << xmlText(field.format) << "\">"
            << xmlText(local(field.path)) << "</data>\n";
    }
    // Not limited to recent changes: each reply in page mode repeats the last format of every
    // local path set so far.
    for (const auto& item : setFormats_i) {
      reply << "<setformat path=\"" << xmlText(item.first) << "\">" << xmlText(item.second) << "</setformat>";
    }
    changedLocals_i.clear();
  }

  std::string local(const std::string& path) const {
    // Uses find because operator[] would add an empty entry, which each reply would then list.
    const auto found = locals_i.find(path);
    return found == locals_i.end() ? std::string() : found->second;
  }

  // A serial of "dev1" gives "/dev1/oscs/0/freq". Meaningful only when a device is connected.
  std::string frequencyPath() const { return "/" + serial_i + "/oscs/0/freq"; }

  // Two lines, one with markup, for the log page.
  void writeApiLog(const std::string& dataFolder) {
    boost::system::error_code ec;
    boost::filesystem::create_directories(dataFolder + "/Log", ec);
    // The name is kept even if the folder or file could not be made, since errors here are not
    // reported.
    apiLog_i = dataFolder + "/Log/APIcommands_log_" + number_i + ".txt";
    std::ofstream log(apiLog_i);
    log << "set /dev0/oscs/0/freq\n<b>&amp</b>\n";
  }

  std::string number_i;
  std::string apiLog_i;
  std::string serial_i;
  bool websocket_i;
  std::string pageFile_i;
  std::string localizationFile_i;
  // Page mode: the fields of /local paths, the paths changed since the last
  // reply, and the format of the last set of each /local path.
  struct LocalField {
    std::string id;
    std::string path;
    std::string format;
  };
  std::vector<LocalField> localFields_i;
  std::set<std::string> changedLocals_i;
  std::map<std::string, std::string> setFormats_i;
  // Kept beside thread_i, which shares it, so that a poll can set the failure directly.
  std::shared_ptr<FixtureThreadImpl> impl_i;
  std::shared_ptr<FixtureThread> thread_i;
  // Declared before page_i, so that the page, which refers to it, is also destroyed first when
  // members are torn down.
  std::unique_ptr<DAQConnection> connection_i;
  std::unique_ptr<FixturePage> page_i;
  // Polls and commands may come from several connection threads.
  std::mutex mutex_i;
  std::map<std::string, std::string> locals_i;
  std::uint64_t polls_i = 0;
};

}  // namespace

std::shared_ptr<HTTPSession> makeFixtureSession(exception::ExceptionCarrier& carrier,
                                                const WebServerProperties& properties, const std::string& number) {
  return std::make_shared<FixtureSession>(carrier, properties, number);
}

}  // namespace test
}  // namespace norvex
