// The three syntaxes of the command log. Text arguments are quoted for their
// syntax so that a replay runs exactly the logged calls: MATLAB doubles single
// quotes and writes other characters as char(n) pieces, Python writes escaped
// literals, and telnet (which cannot quote) escapes control characters in a
// call that the log then writes as a comment.

#include "FormatDouble.hpp"
#include "LogCommand.hpp"
#include "VQLogger.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdio>
#include <vector>

namespace norvex {

namespace {

// Pairs a call code with its names. The codes are single bits, but a lookup compares the whole
// value, so two bits combined match no entry.
struct CommandName {
  std::uint32_t code;
  const char* name;  // MATLAB and Python
  // A name starting with # turns the whole telnet line into a comment, so the call is recorded but
  // not replayed.
  const char* telnet;
};

const CommandName kCommands[] = {
    {0x1, "setDouble", "set"},
    {0x2, "setInt", "set"},
    {0x4, "setByte", "set"},
    {0x10, "syncSetDouble", "syncSet"},
    {0x20, "syncSetInt", "syncSet"},
    {0x40, "syncSetByte", "syncSet"},
    {0x100, "getDouble", "?"},
    {0x200, "getInt", "?"},
    {0x400, "getByte", "?"},
    {0x1000, "getSample", "?"},
    {0x2000, "getDIO", "?"},
    {0x4000, "getAuxInSample", "?"},
    {0x10000, "listNodes", "ls"},
    {0x20000, "subscribe", "subs"},
    {0x40000, "unsubscribe", "unsubs"},
    {0x80000, "getAsEvent", "# getAsEvent"},
    {0x100000, "update", "update"},
    {0x200000, "pollEvent", "# pollEvent"},
    {0x400000, "poll", "# poll"},
    {0x800000, "connectDevice", "# connectDevice"},
    {0x1000000, "disconnectDevice", "# disconnectDevice"},
    {0x2000000, "sync", "# sync"},
    {0x4000000, "echoDevice", "# echoDevice"},
};

// Module calls number their codes apart from kCommands: 0x1000 is execute here and getSample
// there, so a code must go to its own lookup.
struct ModuleCommand {
  std::uint32_t code;
  const char* name;
};

const ModuleCommand kModuleCommands[] = {
    {0x1, "set"},      {0x10, "get"},          {0x100, "subscribe"},  {0x200, "unsubscribe"}, {0x1000, "execute"},
    {0x2000, "start"}, {0x4000, "finish"},     {0x8000, "stop"},      {0x10000, "trigger"},   {0x20000, "save"},
    {0x40000, "read"}, {0x100000, "finished"}, {0x200000, "stopped"}, {0x400000, "progress"}, {0x800000, "clear"},
};

// How each module type is created in a script.
struct ModuleCreation {
  const char* module;
  // The call that creates the module, which can differ from the module's name: trigger is created
  // by record.
  const char* creator;
  // The tails serve when the caller gives no arguments, and both close the call. The MATLAB one
  // starts with a comma because it follows the quoted creator name; the Python one opens the
  // parenthesis itself.
  const char* matlabTail;
  const char* pythonTail;
};

const ModuleCreation kModules[] = {
    {"trigger", "record", " , 0.300, 1000, 0)", "(0.300, 1000, 0)"},
    {"sweep", "sweep", ", 1000)", "(1000)"},
    {"zoomFFT", "zoomFFT", ", 1000)", "(1000)"},
    {"pllAdvisor", "pllAdvisor", ", 1000)", "(1000)"},
    {"pidAdvisor", "pidAdvisor", ", 1000)", "(1000)"},
    {"devicesettings", "deviceSettings", ", 1000)", "(1000)"},
};

// Null for an unknown code; the cmd methods then start the line with a comment sign, which also
// covers the parameters that follow.
const CommandName* findCommand(std::uint32_t code) {
  for (const CommandName& c : kCommands) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

const char* findModuleCommand(std::uint32_t code) {
  for (const ModuleCommand& c : kModuleCommands) {
    if (c.code == code) return c.name;
  }
  return nullptr;
}

// The module's creation, or an unnamed one after a warning.
ModuleCreation creationOf(const std::string& module) {
  for (const ModuleCreation& m : kModules) {
    if (module == m.module) return m;
  }
  VQLOG(warning) << "Unknown module name for '" << module << "'.";
  return {"", "", ", 1000)", "(1000)"};
}

// The arguments of a call, as a list.
std::string joined(const std::vector<std::string>& args) {
  std::string text;
  // Nothing is quoted here: each argument must arrive as a literal of the target syntax.
  for (const std::string& arg : args) text += (text.empty() ? "" : ", ") + arg;
  return text;
}

std::string now() { return formatTime(boost::posix_time::second_clock::local_time(), false); }

bool printable(unsigned char c) { return c >= 0x20 && c < 0x7f; }

// Two hex digits for any byte: a tab becomes \x09. Four characters and the terminator fit the
// buffer.
std::string hexEscape(unsigned char c) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02x", unsigned(c));
  return text;
}

}  // namespace

// ---- Telnet --------------------------------------------------------------------

std::string LogFormaterTelnet::init() const { return "# Log sequence recorded on " + now() + "\n"; }

std::string LogFormaterTelnet::initModule(const std::string&, const std::string& module,
                                          const std::vector<std::string>&) const {
  return "# Starting module " + module + " on " + now();
}

std::string LogFormaterTelnet::stringParam(const std::string& text) const {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up pass unchanged, unlike in the other two syntaxes. The test has to match
    // hasControlCharacter, which decides whether a call escaped here is written as a comment.
    if (c < 0x20 || c == 0x7f) {
      out += hexEscape(c);
    } else {
      out += ch;
    }
  }
  return out;
}

std::string LogFormaterTelnet::cmd(std::uint32_t code) const {
  const CommandName* c = findCommand(code);
  return c ? c->telnet : "# unknown";
}

std::string LogFormaterTelnet::cmdModule(std::uint32_t code, const std::string&) const {
  const char* name = findModuleCommand(code);
  return std::string("# module ") + (name ? name : "unknown");
}

// ---- MATLAB --------------------------------------------------------------------

std::string LogFormaterMatlab::init() const {
  // The script becomes a function, so whoever replays it supplies host and port; the Python header
  // writes the logged ones in instead.
  return "function vqHttp(host, port)\n% Log sequence recorded on " + now() + "\nvqDAQ('connect', host, port);\n";
}

std::string LogFormaterMatlab::initModule(const std::string& handle, const std::string& module,
                                          const std::vector<std::string>& args) const {
  const std::string time = now();
  const ModuleCreation m = creationOf(module);
  // For handle h1 and module sweep, no arguments give h1 = vqDAQ('sweep', 1000); and the single
  // argument 500 gives h1 = vqDAQ('sweep', 500);
  const std::string tail = args.empty() ? std::string(m.matlabTail) : ", " + joined(args) + ")";
  return "% Starting module " + module + " on " + time + "\n" + handle + " = vqDAQ('" + m.creator + "'" + tail + ";";
}

// Collects quoted runs and char(n) pieces, then joins them: a, newline, b becomes ['a' char(10)
// 'b'], and it's becomes 'it''s'.
std::string LogFormaterMatlab::stringParam(const std::string& text) const {
  std::vector<std::string> pieces;
  std::string quoted;
  auto closeQuoted = [&] {
    // An empty run is skipped, so two control characters in a row get no '' between them.
    if (!quoted.empty()) pieces.push_back("'" + quoted + "'");
    quoted.clear();
  };
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (!printable(c)) {
      closeQuoted();
      pieces.push_back("char(" + std::to_string(unsigned(c)) + ")");
    } else {
      quoted += ch;
      if (ch == '\'') quoted += '\'';
    }
  }
  closeQuoted();
  if (pieces.empty()) return "''";
  // A lone quoted run needs no brackets. A lone char(n) does not start with a quote and goes on to
  // get them.
  if (pieces.size() == 1 && pieces[0][0] == '\'') return pieces[0];
  std::string out = "[";
  for (std::size_t i = 0; i < pieces.size(); ++i) out += (i ? " " : "") + pieces[i];
  return out + "]";
}

std::string LogFormaterMatlab::cmd(std::uint32_t code) const {
  const CommandName* c = findCommand(code);
  // The parenthesis stays open for the parameters and cmdEnd.
  return c ? std::string("vqDAQ('") + c->name + "'" : "% Unknown command code for vqDAQ('nnn'";
}

std::string LogFormaterMatlab::cmdModule(std::uint32_t code, const std::string& handle) const {
  const char* name = findModuleCommand(code);
  // MATLAB takes the handle as the first argument, as in vqDAQ('set', h3, where Python calls a
  // method on it, as in h3.set(.
  return name ? std::string("vqDAQ('") + name + "', " + handle : "% Unknown command code for vqDAQ('nnn', " + handle;
}

std::string LogFormaterMatlab::waitModuleEnd(const std::string& handle) const {
  // Holds the replay until the module has finished, asking again after each pause of 0.1 s, so
  // that later lines find it done.
  return "while ~vqDAQ('finished', " + handle + ")\n  pause(0.1);\nend";
}

std::string LogFormaterMatlab::cmdModuleReadCommented(std::uint32_t code) const {
  // Only execute (0x1000) is followed by this block. It opens with a newline because it is
  // appended to the call's own line, and replay skips it until someone removes the comment signs.
  if (code != 0x1000) return std::string();
  return "\n%result = [];\n"
         "%while ~vqDAQ('finished', h)\n"
         "  %pause(1);\n"
         "  %result = vqDAQ('read', h);\n"
         "  %fprintf('Progress %0.0f%%\\n', vqDAQ('progress', h) * 100);\n"
         "  % Using intermediate reads you can plot an ongoing function.\n"
         "%end";
}

// ---- Python --------------------------------------------------------------------

std::string LogFormaterPython::init() const {
  // The host goes through stringParam, so a quote in it cannot end the literal early. The last
  // line has no newline because lazyHeader adds one.
  return "#import time\nimport norvex.vqPython as vq\n# Log sequence recorded on " + now() + "\ndaq = vq.vqDAQServer(" +
         stringParam(host_i) + ", " + std::to_string(port_i) + ")";
}

std::string LogFormaterPython::waitModuleEnd(const std::string& handle) const {
  // The header leaves the import of time commented out.
  return "import time\nwhile not " + handle + ".finished():\n    time.sleep(0.1)";
}

std::string LogFormaterPython::initModule(const std::string& handle, const std::string& module,
                                          const std::vector<std::string>& args) const {
  const std::string time = now();
  const ModuleCreation m = creationOf(module);
  // For handle h2 and module trigger, no arguments give h2 = daq.record(0.300, 1000, 0).
  const std::string tail = args.empty() ? std::string(m.pythonTail) : "(" + joined(args) + ")";
  return "# Starting module " + module + " on " + time + "\n" + handle + " = daq." + m.creator + tail;
}

std::string LogFormaterPython::stringParam(const std::string& text) const {
  std::string out = "'";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // A single backslash would start an escape: the two characters \n in the text would replay as
    // a newline.
    if (ch == '\\') {
      out += "\\\\";
    } else if (ch == '\'') {
      out += "\\'";
    } else if (ch == '\n') {
      // For readability only; the branch below would write \x0a, which Python reads as the same
      // character.
      out += "\\n";
    } else if (!printable(c)) {
      out += hexEscape(c);
    } else {
      out += ch;
    }
  }
  return out + "'";
}

std::string LogFormaterPython::cmd(std::uint32_t code) const {
  const CommandName* c = findCommand(code);
  return c ? std::string("daq.") + c->name + "(" : "# Unknown command code " + std::to_string(code);
}

std::string LogFormaterPython::cmdModule(std::uint32_t code, const std::string& handle) const {
  const char* name = findModuleCommand(code);
  return name ? handle + "." + name + "(" : "# Unknown command code " + std::to_string(code);
}

std::string LogFormaterPython::cmdModuleReadCommented(std::uint32_t code) const {
  // As in MATLAB, execute alone gets the polling example, and its # signs keep replay from running
  // it.
  if (code != 0x1000) return std::string();
  return "\n#result = 0\n"
         "#while not h.finished():\n"
         "  #time.sleep(1);\n"
         "  #result = h.read()\n"
         "  #print(\"Progress %.2f%%\\r\" % (h.progress() * 100))\n"
         "  # Using intermediate reads you can plot an ongoing function.";
}

}  // namespace norvex
