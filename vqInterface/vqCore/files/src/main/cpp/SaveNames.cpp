#include "SaveNames.hpp"

#include "VQException.hpp"

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace norvex {

std::string printable(const std::string& name) {
  static const char kHex[] = "0123456789abcdef";
  std::string shown;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0) {
      shown += "\\0";
    } else if (byte < 0x20 || byte == 0x7f) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xf];
    } else {
      shown += c;
    }
  }
  return shown;
}

bool isXmlText(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      if (lead < 0x20) return false;
      ++i;
      continue;
    }
    // A UTF-8 sequence: its length, the smallest code point it may carry
    // (shorter forms are refused) and the code point.
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;
    if ((lead & 0xe0) == 0xc0) {
      length = 2, code = lead & 0x1f, least = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
      length = 3, code = lead & 0x0f, least = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
      length = 4, code = lead & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      code = (code << 6) | (next & 0x3f);
    }
    if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) || code == 0xfffe || code == 0xffff) {
      return false;
    }
    i += length;
  }
  return true;
}

void checkFileNameComponent(const std::string& name) {
  const char* reason = nullptr;
  if (name.empty()) {
    reason = "it is empty";
  } else if (name == "." || name == "..") {
    reason = "it names a directory";
  } else if (name.find('/') != std::string::npos) {
    reason = "it contains '/'";
  } else if (name.find('\0') != std::string::npos) {
    reason = "it contains a NUL character";
  }
  if (reason != nullptr) {
    VQ_THROW(VQException("The name '" + printable(name) + "' cannot be used as a file name: " + reason + "."));
  }
}

std::string fileInFolder(const std::string& folder, const std::string& name) {
  namespace fs = std::filesystem;
  checkFileNameComponent(name);
  const auto refuse = [&](const std::string& reason) {
    VQ_THROW(VQException("The name '" + printable(name) + "' cannot be used in its folder: " + reason + "."));
  };
  std::error_code error;
  fs::path given(folder);
  if (!given.has_filename()) given = given.parent_path();  // "a/b/" names "a/b"
  const fs::path base = fs::weakly_canonical(given, error);
  if (error) refuse(error.message());
  fs::path file = base / name;
  for (int hops = 0; fs::is_symlink(fs::symlink_status(file, error)); ++hops) {
    if (hops == 8) refuse("it leads through too many links");
    const fs::path target = fs::read_symlink(file, error);
    if (error) refuse(error.message());
    file = target.is_absolute() ? target : file.parent_path() / target;
  }
  file = fs::weakly_canonical(file, error);
  if (error) refuse(error.message());
  if (file.parent_path() != base) refuse("it leads out of the folder");
  return file.string();
}

}  // namespace norvex
