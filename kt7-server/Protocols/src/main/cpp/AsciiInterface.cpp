#include "AsciiInterface.hpp"

#include "AsciiScanner.hpp"
#include "ServerHooks.hpp"
#include "VQLogger.hpp"

#include <boost/thread/locks.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace norvex {

const char* const kAsciiHelpText =
    "All parameters from and to the device are organized in a tree structure. This simple interface allows you to "
    "interact with the device and use all its features based on an ascii-protocol.\n"
    "\n"
    "The interface holds a current working node to which all paths you give are relative unless you begin a path "
    "with a \"/\". You may use \"..\" to reference a node one level higher in hierarchy. In all paths wildcards "
    "\"*\" may be used.\n"
    "\n"
    "The following commands are recognized by the ascii-interface:\n"
    "\n"
    "[path] [value]\tSets the value of the node(s) at the specified path.\n"
    "[path] ?\tGets the value of the node(s) at the specified path.\n"
    "sel|cd [path]\tSets the working path according to the provided one.\n"
    "sel|cd ?\tPrints the current working path.\n"
    "ls [path]\tLists all children available in the given path.\n"
    "tr [path]\tPrints all children and children's children of the specified path as a tree.\n"
    "subs [path]\tSubscribes the nodes of the given path for event forwarding.\n"
    "unsubs [path]\tUnsubscribes the nodes of the given path from event forwarding.\n"
    "exit\t\tterminates the running session\n"
    "help\t\tShows this page\n";

namespace {

using ascii::Tok;
using ascii::Token;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

struct Value {
  enum Kind { integer, real, text } kind = integer;
  std::int64_t i = 0;
  double d = 0.0;
  std::string s;
  double asDouble() const { return kind == integer ? static_cast<double>(i) : d; }
};

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? kMax : kMin;
  return out;
}
std::int64_t saturatingSub(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? kMax : kMin;
  return out;
}
std::int64_t saturatingMul(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  if (__builtin_mul_overflow(a, b, &out)) return (a < 0) != (b < 0) ? kMin : kMax;
  return out;
}

void reply(IFaceDataAscii& iface, const std::string& text) {
  iface.write(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint32_t>(text.size()), dataReply);
}
// Whole: an error that names the paths it dropped must name them all.
void replyError(IFaceDataAscii& iface, const std::string& message) { reply(iface, "ERROR: " + message + "\n"); }

// One line's tokens (without its line end) and the commands they make.
class LineParser {
public:
  LineParser(const std::vector<Token>& tokens, std::size_t begin, std::size_t end, IFaceDataAscii& iface)
      : tokens_i(tokens), pos_i(begin), end_i(end), iface_i(iface) {}

  void run() {
    if (pos_i == end_i) return;
    const bool complete = command();
    if (!complete || pos_i != end_i) reply(iface_i, "Syntax Error\n");
  }

private:
  bool atEnd() const { return pos_i >= end_i; }
  const Token& peek() const { return tokens_i[pos_i]; }
  bool isKind(Tok kind) const { return !atEnd() && peek().kind == kind; }
  bool isChar(char ch) const { return isKind(Tok::Char) && peek().ch == ch; }

  // Runs the command when it parses; false when no complete command was found.
  bool command() {
    switch (peek().kind) {
      case Tok::CD: return cd();
      case Tok::PWD:
        ++pos_i;
        printWorkingPath();
        return true;
      case Tok::LS: return listing(false);
      case Tok::TR: return listing(true);
      case Tok::SUBS: return subscribe(true);
      case Tok::UNSUBS: return subscribe(false);
      case Tok::PROTO: return proto();
      case Tok::UPDATE:
        ++pos_i;
        update();
        return true;
      case Tok::HELP:
        ++pos_i;
        help();
        return true;
      case Tok::EXIT:
        ++pos_i;
        iface_i.stopSession();
        return true;
      default: return bare();
    }
  }

  // [paths BLANK] ? | [paths BLANK] value; the last blank separates the value.
  bool bare() {
    std::size_t lastBlank = end_i;
    for (std::size_t i = pos_i; i < end_i; ++i) {
      if (tokens_i[i].kind == Tok::Blank) lastBlank = i;
    }
    std::string paths;
    if (lastBlank != end_i) {
      const std::size_t valueStart = lastBlank + 1;
      const std::size_t savedEnd = end_i;
      end_i = lastBlank;
      const bool pathsOk = parsePaths(paths) && atEnd();
      end_i = savedEnd;
      if (!pathsOk) return false;
      pos_i = valueStart;
    }
    if (isChar('?')) {
      ++pos_i;
      read(paths);
      return true;
    }
    std::optional<Value> value = parseValue();
    if (!value) return false;
    write(paths, *value);
    return true;
  }

  bool cd() {
    ++pos_i;
    if (!isKind(Tok::Blank)) return false;
    ++pos_i;
    if (isChar('?')) {
      ++pos_i;
      printWorkingPath();
      return true;
    }
    std::string paths;
    if (!parsePaths(paths)) return false;
    changeWorkingPath(paths);
    return true;
  }

  bool listing(bool tree) {
    ++pos_i;
    std::string paths;
    if (isKind(Tok::Blank)) {
      ++pos_i;
      if (!parsePaths(paths)) return false;
    }
    list(paths, tree);
    return true;
  }

  bool subscribe(bool on) {
    ++pos_i;
    std::string paths;
    if (isKind(Tok::Blank)) {
      ++pos_i;
      if (!parsePaths(paths)) return false;
    }
    boost::shared_lock<boost::shared_mutex> lock(treeMapLock());
    NodeSet nodes;
    DispatcherResolvePaths(nodes, iface_i.workingPath_i, paths);
    if (DispatcherSubscribe(iface_i.getSessionRecord(), nodes, on) != VQ_SUCCESS) replyError(iface_i, "Invalid Path");
    return true;
  }

  bool proto() {
    ++pos_i;
    if (!isKind(Tok::Blank)) return false;
    ++pos_i;
    if (!isKind(Tok::Name)) return false;
    const std::string name = peek().text;
    ++pos_i;
    if (name == "bin") {
      iface_i.setIFaceType(ifaceBinary);
    } else if (name == "ascii") {
      iface_i.setIFaceType(ifaceAscii);
    } else {
      replyError(iface_i, "Unknown protocol");
    }
    return true;
  }

  // paths: path (BLANK path)*; a path may be empty.
  bool parsePaths(std::string& paths) {
    std::string path;
    if (!parsePath(path)) return false;
    paths = path;
    while (isKind(Tok::Blank)) {
      ++pos_i;
      if (!parsePath(path)) return false;
      paths += ' ';
      paths += path;
    }
    return true;
  }

  bool parsePath(std::string& path) {
    std::string element;
    if (!parseElement(element)) return false;
    path = element;
    while (isChar('/')) {
      ++pos_i;
      if (!parseElement(element)) return false;
      path += '/';
      path += element;
    }
    return true;
  }

  bool parseElement(std::string& element) {
    element.clear();
    if (isKind(Tok::Name)) {
      element = peek().text;
      ++pos_i;
    } else if (isKind(Tok::Integer)) {
      element = std::to_string(peek().integer);
      ++pos_i;
      // A name that starts with digits (a supply's "1V2") scans as a number
      // and a name: together they are the one element.
      if (isKind(Tok::Name)) {
        element += peek().text;
        ++pos_i;
      }
    } else if (isChar('.')) {
      ++pos_i;
      if (!isChar('.')) return false;
      ++pos_i;
      element = "..";
    }
    return true;
  }

  std::optional<Value> parseValue() {
    if (isKind(Tok::String)) {
      Value value;
      value.kind = Value::text;
      value.s = peek().text;
      ++pos_i;
      return value;
    }
    return parseSigned();
  }

  // Parentheses nest as deep as a table parser's 10000-entry stack held them
  // (one entry per open parenthesis, a few for the line around the value);
  // deeper input is a syntax error. The evaluation keeps its own stack, so
  // the depth costs no thread stack.
  static constexpr std::size_t kMaxDepth = 9990;

  // One open parenthesis: the sum so far, the term so far and what the
  // group's result is signed with.
  struct Group {
    bool negate = false;
    std::optional<Value> sum;
    char sumOperator = 0;
    std::optional<Value> term;
    bool dividing = false;
  };

  static Value negated(Value value) {
    if (value.kind == Value::integer) {
      value.i = value.i == kMin ? kMax : -value.i;
    } else {
      value.d = -value.d;
    }
    return value;
  }

  // "+" and "-" give a double; between two integers computed in integers first.
  static Value combine(const Value& left, char op, const Value& right) {
    Value result;
    result.kind = Value::real;
    if (op == '/') {
      result.d = left.asDouble() / right.asDouble();
    } else if (left.kind == Value::integer && right.kind == Value::integer) {
      result.d = static_cast<double>(op == '+' ? saturatingAdd(left.i, right.i) : saturatingSub(left.i, right.i));
    } else {
      result.d = op == '+' ? left.asDouble() + right.asDouble() : left.asDouble() - right.asDouble();
    }
    return result;
  }

  static Value closeTerm(Group& group) {
    Value value = group.sum ? combine(*group.sum, group.sumOperator, *group.term) : *group.term;
    group.term.reset();
    return value;
  }

  // signed: ["+" | "-"] primary; primary: number [suffix] | "(" sum ")";
  // sum: term {("+" | "-") term}; term: signed {"/" signed}.
  std::optional<Value> parseSigned() {
    std::vector<Group> open;
    while (true) {
      // One signed operand; every "(" opens a group.
      bool negate = false;
      if (isChar('+') || isChar('-')) {
        negate = peek().ch == '-';
        ++pos_i;
      }
      if (isChar('(')) {
        if (open.size() >= kMaxDepth) return std::nullopt;
        ++pos_i;
        open.emplace_back();
        open.back().negate = negate;
        continue;
      }
      std::optional<Value> operand = parseNumber();
      if (!operand) return std::nullopt;
      if (negate) operand = negated(*operand);
      // Fold the operand into its group; closing groups give operands too.
      while (true) {
        if (open.empty()) return operand;
        Group& group = open.back();
        group.term = group.dividing ? combine(*group.term, '/', *operand) : *operand;
        group.dividing = false;
        if (isChar('/')) {
          group.dividing = true;
          ++pos_i;
          break;
        }
        if (isChar('+') || isChar('-')) {
          group.sum = closeTerm(group);
          group.sumOperator = peek().ch;
          ++pos_i;
          break;
        }
        if (!isChar(')')) return std::nullopt;
        ++pos_i;
        operand = closeTerm(group);
        if (group.negate) operand = negated(*operand);
        open.pop_back();
      }
    }
  }

  std::optional<Value> parseNumber() {
    Value value;
    if (isKind(Tok::Integer)) {
      value.i = peek().integer;
    } else if (isKind(Tok::Float)) {
      value.kind = Value::real;
      value.d = peek().real;
    } else {
      return std::nullopt;
    }
    ++pos_i;
    if (isKind(Tok::Char) && std::strchr("GMkmun", peek().ch) != nullptr) {
      applySuffix(value, peek().ch);
      ++pos_i;
    }
    return value;
  }

  static void applySuffix(Value& value, char suffix) {
    std::int64_t factor = 1;
    double scale = 1.0;
    switch (suffix) {
      case 'G': factor = 1000000000; break;
      case 'M': factor = 1000000; break;
      case 'k': factor = 1000; break;
      case 'm': scale = 1e-3; break;
      case 'u': scale = 1e-6; break;
      default: scale = 1e-9; break;
    }
    if (factor != 1) {
      if (value.kind == Value::integer) {
        value.i = saturatingMul(value.i, factor);
      } else {
        value.d *= static_cast<double>(factor);
      }
      return;
    }
    value.d = value.asDouble() * scale;
    value.kind = Value::real;
  }

  // Actions.
  void read(const std::string& paths) {
    boost::shared_lock<boost::shared_mutex> lock(treeMapLock());
    NodeSet nodes;
    DispatcherResolvePaths(nodes, iface_i.workingPath_i, paths);
    const WriteCount count = DispatcherRequestValue(iface_i.getSessionRecord(), 0, nodes);
    // No node, or none that gives a value to read (a stream's node).
    if (count.endpoints == count.declined) replyError(iface_i, "No Node to read from");
    replyDropped(count, paths);
  }

  // Requests beyond a full request FIFO get an answer of their own, so a
  // pasted batch gets one line per request.
  void replyDropped(const WriteCount& count, const std::string& paths) {
    if (count.dropped == 0) return;
    replyError(iface_i, "Request queue full, dropped: " + (paths.empty() ? iface_i.workingPath_i : paths));
  }

  void write(const std::string& paths, const Value& value) {
    boost::shared_lock<boost::shared_mutex> lock(treeMapLock());
    NodeSet nodes;
    DispatcherResolvePaths(nodes, iface_i.workingPath_i, paths);
    SessionRecord* session = iface_i.getSessionRecord();
    WriteCount count;
    const char* error = "Invalid Path";
    if (value.kind == Value::integer) {
      count = DispatcherWriteInteger(session, 0, nodes, value.i);
      error = "No Node to write to";
    } else if (value.kind == Value::real) {
      count = DispatcherWriteDouble(session, 0, nodes, value.d);
    } else {
      count = DispatcherWriteByteArray(session, 0, nodes, reinterpret_cast<const std::uint8_t*>(value.s.data()),
                                       static_cast<std::uint32_t>(value.s.size()));
    }
    // A remote peer's local-only write and a write of a kind the node takes
    // none of look like a path without writable node.
    if (count.endpoints == count.refused + count.declined) replyError(iface_i, error);
    replyDropped(count, paths);
  }

  void changeWorkingPath(const std::string& paths) {
    std::string path;
    {
      boost::shared_lock<boost::shared_mutex> lock(treeMapLock());
      NodeSet nodes;
      DispatcherResolvePaths(nodes, iface_i.workingPath_i, paths);
      if (nodes.empty()) {
        replyError(iface_i, "Internal");
        return;
      }
      path = nodePathLocked(**nodes.begin());
    }
    iface_i.workingPath_i = path;
    printWorkingPath();
  }

  void printWorkingPath() { reply(iface_i, iface_i.workingPath_i + "\n"); }

  void list(const std::string& paths, bool tree) {
    std::string text;
    std::uint32_t visited = 0;
    {
      boost::shared_lock<boost::shared_mutex> lock(treeMapLock());
      NodeSet nodes;
      DispatcherResolvePaths(nodes, iface_i.workingPath_i, paths);
      for (const auto& node : nodes) listChildren(*node, tree, 0, text, visited);
    }
    if (!text.empty()) reply(iface_i, text);
    if (visited == 0) replyError(iface_i, "Invalid Path");
  }

  static void listChildren(const TreeNode& node, bool tree, int depth, std::string& text, std::uint32_t& visited) {
    for (const auto& child : node.children) {
      ++visited;
      if (!nodeFlag(*child, "nolist"))
        text += std::string(2 * static_cast<std::size_t>(depth), ' ') + child->name + "\n";
      if (tree) listChildren(*child, tree, depth + 1, text, visited);
    }
  }

  void update() {
    VQ_STATUS status = VQ_INTERNAL;
    try {
      status = DeviceStateRequestDeviceUpdate();
    } catch (const std::exception& e) {
      VQLOG(error) << "Device update failed: " << e.what();
    }
    if (status != VQ_SUCCESS) replyError(iface_i, "Internal");
  }

  void help() {
    const auto hooks = serverHooks();
    std::string head = "\n" + hooks->getString(ServerHooks::banner) + ", " + hooks->getString(ServerHooks::copyright) +
                       "\n\n";
    if (head.size() > 511) head.resize(511);
    reply(iface_i, head + kAsciiHelpText);
  }

  const std::vector<Token>& tokens_i;
  std::size_t pos_i;
  std::size_t end_i;
  IFaceDataAscii& iface_i;
};

}  // namespace

int InitAsciiInterface(IFaceDataAscii& iface) {
  const auto hooks = serverHooks();
  std::string banner = hooks->getString(ServerHooks::banner) + ", " + hooks->getString(ServerHooks::copyright);
  if (banner.size() > 125) banner.resize(125);
  reply(iface, banner + "\r\n");
  return 0;
}

int DestroyAsciiInterface(IFaceDataAscii& iface) {
  iface.pendingLine_i.clear();
  return 0;
}

void ParseAsciiLines(const char* data, std::size_t length, IFaceDataAscii& iface) {
  const std::vector<Token> tokens = ascii::scan(data, length);
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= tokens.size(); ++i) {
    if (i < tokens.size() && tokens[i].kind != Tok::Eol) continue;
    LineParser(tokens, begin, i, iface).run();
    begin = i + 1;
  }
}

int InputAsciiMessage(const std::uint8_t* data, int length, IFaceDataAscii& iface) {
  if (length <= 0) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  std::size_t size = static_cast<std::size_t>(length);
  if (iface.skippingLine_i) {
    const void* lineEnd = std::memchr(text, '\n', size);
    if (lineEnd == nullptr) return 0;
    const std::size_t skipped = static_cast<std::size_t>(static_cast<const char*>(lineEnd) - text) + 1;
    text += skipped;
    size -= skipped;
    iface.skippingLine_i = false;
  }
  // Commands run only once their line feed is here: a command split across
  // reads must not run in pieces.
  std::size_t lastEnd = size;
  while (lastEnd > 0 && text[lastEnd - 1] != '\n') --lastEnd;
  if (lastEnd > 0) {
    std::string lines;
    lines.swap(iface.pendingLine_i);
    lines.append(text, lastEnd);
    ParseAsciiLines(lines.data(), lines.size(), iface);
  }
  iface.pendingLine_i.append(text + lastEnd, size - lastEnd);
  if (iface.pendingLine_i.size() > kAsciiLineLimit) {
    VQLOG(warning) << "ASCII line longer than " << kAsciiLineLimit << " bytes skipped.";
    iface.pendingLine_i.clear();
    iface.skippingLine_i = true;
    reply(iface, "Syntax Error\n");
  }
  return 0;
}

}  // namespace norvex
