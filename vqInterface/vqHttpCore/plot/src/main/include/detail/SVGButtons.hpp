#pragma once
// The square icon buttons of a plot: push buttons that set their parameter,
// script buttons (save figure, save data, with the file offered for dragging
// out), multi-state buttons with a dropdown of one icon per state, and
// placeholders that only take their place in the row. The plot draws them
// inside its own SVG; written alone, a button sends its parameter's value.

#include "HTMLObjectBase.hpp"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace norvex {
namespace detail {

class SVGButtonBase : public HTMLObjectBase {
public:
  SVGButtonBase(const std::string& id, const std::string& type, const std::string& parentId, SessionContext* context)
      : HTMLObjectBase(id, type, parentId, context) {}

  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  // The button at (x, y) of the plot's SVG. Every value that can fail is
  // looked up before the first element opens.
  virtual void draw(std::ostream& out, std::int64_t x, std::int64_t y) = 0;
  // The edge of the square: what the plot's button row advances by.
  virtual std::int64_t size() const = 0;

protected:
  // "dark" or "light" by the session's theme.
  std::string themeWord() const;
  // The web server's revision: "Path '...' does not exist." without it.
  std::string revision() const;
  // icons/plot/btn_plt_<theme>_<name>_out.svg?<revision>
  std::string pushIcon(const std::string& name) const;
};

class SVGDummyButton : public SVGButtonBase {
public:
  SVGDummyButton(const std::string& id, const std::string& type, const std::string& parentId, SessionContext* context,
                 std::int64_t size)
      : SVGButtonBase(id, type, parentId, context), size_i(size) {}
  void draw(std::ostream&, std::int64_t, std::int64_t) override {}
  std::int64_t size() const override { return size_i; }

private:
  std::int64_t size_i;
};

class SVGPushButton : public SVGButtonBase {
public:
  SVGPushButton(const std::string& id, const std::string& type, const std::string& parentId, SessionContext* context,
                std::int64_t size, const std::string& name, const std::string& path);
  void draw(std::ostream& out, std::int64_t x, std::int64_t y) override;
  std::int64_t size() const override { return size_i; }

private:
  std::int64_t size_i;
  std::string name_i;
};

class SVGPushButtonJS : public SVGButtonBase {
public:
  SVGPushButtonJS(const std::string& id, const std::string& type, const std::string& parentId, SessionContext* context,
                  std::int64_t size, const std::string& name)
      : SVGButtonBase(id, type, parentId, context), size_i(size), name_i(name) {}
  void draw(std::ostream& out, std::int64_t x, std::int64_t y) override;
  std::int64_t size() const override { return size_i; }

private:
  std::int64_t size_i;
  std::string name_i;
};

class SVGMutiStateButton : public SVGButtonBase {
public:
  SVGMutiStateButton(const std::string& id, const std::string& type, const std::string& parentId,
                     SessionContext* context, std::int64_t size, const std::vector<std::int32_t>& states,
                     const std::string& name, const std::string& axis, const std::string& path);
  void draw(std::ostream& out, std::int64_t x, std::int64_t y) override;
  std::int64_t size() const override { return size_i; }

private:
  std::int64_t size_i;
  std::vector<std::int32_t> states_i;
  std::string name_i;
  std::string axis_i;
};

// The namespace of our own attributes on button icons (vq:image).
extern const char* const kButtonNamespace;

}  // namespace detail
}  // namespace norvex
