#pragma once
// One browser command, written like the query of a URI
// ("action=set&path=/dev0/oscs/0/freq&format=double&data=1000"), split into
// its named fields.

#include <cstdint>
#include <string>
#include <vector>

namespace norvex {

class CmdParser {
public:
  // Throws std::out_of_range when the last key has no value and
  // boost::bad_lexical_cast for a number or bool that does not convert.
  explicit CmdParser(const std::string& query);
  virtual ~CmdParser() = default;

  // One command as a page sends it: "?<query>" in a poll's list, "/?<query>"
  // as a command URI. Throws std::invalid_argument when the item is not
  // exactly one command (no "?" in front, another "?" behind it, a key given
  // twice), and what the constructor throws.
  static CmdParser parseItem(const std::string& item);

  const std::string& getAction() const { return action_i; }
  const std::vector<std::string>& getPaths() const { return paths_i; }
  const std::vector<std::string>& getData() const { return data_i; }
  const std::string& getId() const { return id_i; }
  const std::string& getParent() const { return parent_i; }
  const std::string& getFormat() const { return format_i; }
  std::int64_t getX() const { return x_i; }
  std::int64_t getY() const { return y_i; }
  double getScale() const { return scale_i; }
  double getRotation() const { return rotation_i; }
  double getVelocity() const { return velocity_i; }
  bool getLive() const { return live_i; }

  // Replaces the codes the browser uses ("%20", "%26", ...) by their
  // characters, one code after the other over the whole value.
  static std::string decodeValue(std::string value);
  // Writes every '%', '&', '=' and '?' of `text` as its code, so that the
  // whole text arrives as one value.
  static std::string encodeValue(const std::string& text);

private:
  std::vector<std::string> tokens_i;
  bool repeatedKey_i = false;
  std::string action_i;
  std::vector<std::string> paths_i;
  std::vector<std::string> data_i;
  std::string id_i;
  std::string parent_i;
  std::string format_i;
  std::int64_t x_i = 0;
  std::int64_t y_i = 0;
  double scale_i = 1.0;
  double rotation_i = 0.0;
  double velocity_i = 0.0;
  bool live_i = false;
};

}  // namespace norvex
