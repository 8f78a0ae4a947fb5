/*
 * Draws the plot's navigation buttons as SVG groups, each with a tooltip, a square hit area
 * carrying the script handlers, and an icon. Push buttons pass their id and path to the page's
 * script, while the JS kind passes an event handler id and its own name. The state button shows
 * the icon for its node's current value and, with two or more states, adds a hidden menu whose
 * entries pass on the chosen state. Icon addresses depend on the theme and the server's revision.
 * Apart from drawing, write() sends the value of a button's first path.
 */
#include "detail/SVGButtons.hpp"

#include "Escape.hpp"
#include "PathSubscription.hpp"
#include "SVGGroup.hpp"
#include "SessionContext.hpp"

#include <initializer_list>
#include <limits>
#include <sstream>
#include <utility>

namespace norvex {
namespace detail {

// Bound to the vq prefix on the state button's image; without it the vq:image attribute would have
// an undeclared prefix.
const char* const kButtonNamespace = "urn:norvex:vq";

namespace {

const char kRevisionPath[] = "/local/webserver/revision";

// Coordinates in the stream's default format: whole numbers without a point.
std::string number(double value) {
  // The default precision is six significant digits: 52 stays 52, but 1234567 would become
  // 1.23457e+06.
  std::ostringstream out;
  out << value;
  return out.str();
}

// What a button does, in words: its accessible name and its tooltip.
std::string buttonLabel(const std::string& name) {
  static const std::pair<const char*, const char*> labels[] = {{"zoomin", "Zoom in"},
                                                               {"zoomout", "Zoom out"},
                                                               {"auto", "Scale to the data"},
                                                               {"mapping", "Axis mapping"},
                                                               {"scaling", "Axis scaling"},
                                                               {"cursormode", "Cursors"},
                                                               {"savefigure", "Save the figure"},
                                                               {"savedata", "Save the data"}};
  for (const auto& label : labels) {
    if (name == label.first) return label.second;
  }
  return name;
}

// The attributes that let a keyboard reach and press a button, with its name.
void writeKeyboardAccess(SVGRect& rect, const std::string& name) {
  rect.addAttribute("tabindex", "0").addAttribute("role", "button").addAttribute("aria-label", buttonLabel(name));
}

void writeTooltip(std::ostream& out, const std::string& name) {
  out << "<title>" << escapeXmlText(buttonLabel(name)) << "</title>";
}

// The square hit area from (x, y) with edge `size`, attributes in order.
void writeSquare(std::ostream& out, double x, double y, std::int64_t size,
                 std::initializer_list<std::pair<const char*, std::string>> attributes, const std::string& name) {
  // SVGRect takes two opposite corners, not a width and a height.
  SVGRect rect(out, x, y, x + static_cast<double>(size), y + static_cast<double>(size));
  for (const auto& attribute : attributes) rect.addAttribute(attribute.first, attribute.second);
  writeKeyboardAccess(rect, name);
  rect.write();
}

// name(evt, 'a', 'b'): both arguments script strings; the element writer
// escapes the call for its attribute.
std::string scriptCall(const std::string& function, const std::string& event, const std::string& first,
                       const std::string& second) {
  return function + "(" + event + ", '" + escapeScriptString(first) + "', '" + escapeScriptString(second) + "')";
}

void writeIcon(std::ostream& out, std::int64_t size, const std::string& icon) {
  out << "<image class=\"navbtn-image\" x=\"0\" y=\"0\" width=\"" << size << "px\" height=\"" << size
      << "px\" xlink:href=\"" << escapeXml(icon) << "\" />";
}

std::string replaceFirst(std::string text, const std::string& what, const std::string& with) {
  const auto at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

std::string nextNumber(std::int64_t value) {
  // Adding 1 to the largest value would overflow, so its successor is given as text.
  if (value == std::numeric_limits<std::int64_t>::max()) return "9223372036854775808";
  return std::to_string(value + 1);
}

}  // namespace

void SVGButtonBase::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  // There is nothing to send without a path, and a chunk that already counts data gets no separate
  // value.
  if (paths_i.empty() || chunk.dataCounter() != 0) return;
  const std::string value = context_i->paths_i.getString(paths_i.front());
  // The value goes into a chunk of its own from the builder; the data element that writeDataStart
  // opens is closed by hand below.
  ResponseChunk& own = builder.createResponseChunk();
  writeDataStart(own, id_i, typeName_i);
  own << escapeXmlText(value) << "</data>\n";
}

std::string SVGButtonBase::themeWord() const { return context_i->display_i.theme != 0 ? "dark" : "light"; }

std::string SVGButtonBase::revision() const { return context_i->paths_i.getString(kRevisionPath); }

std::string SVGButtonBase::pushIcon(const std::string& name) const {
  // The light theme, name zoomin and revision 7 give icons/plot/btn_plt_light_zoomin_out.svg?7. A
  // new revision changes the address, so a browser doesn't reuse the icon it cached under the old
  // one.
  return "icons/plot/btn_plt_" + themeWord() + "_" + name + "_out.svg?" + revision();
}

SVGPushButton::SVGPushButton(const std::string& id, const std::string& type, const std::string& parentId,
                             SessionContext* context, std::int64_t size, const std::string& name,
                             const std::string& path)
    : SVGButtonBase(id, type, parentId, context), size_i(size), name_i(name) {
  addPath(path);
}

void SVGPushButton::draw(std::ostream& out, std::int64_t x, std::int64_t y) {
  const std::string icon = pushIcon(name_i);
  // A button without paths is still drawn and passes an empty path to its handler.
  const std::string path = paths_i.empty() ? std::string() : paths_i.front();
  const std::string handler = scriptCall("vq.plot.navBtn.push.handle", "evt", id_i, path);
  out << "<g transform=\"translate(" << x << ',' << y << ")\">\n";
  writeTooltip(out, name_i);
  writeSquare(out, 0, 0, size_i,
              {{"class", "navbtn"}, {"onclick", handler}, {"ontouchstart", handler}, {"ontouchend", handler}}, name_i);
  writeIcon(out, size_i, icon);
  out << "</g>\n";
}

void SVGPushButtonJS::draw(std::ostream& out, std::int64_t x, std::int64_t y) {
  const bool save = name_i.compare(0, 4, "save") == 0;
  const std::string icon = pushIcon(name_i);
  const std::string handler = scriptCall("vq.plot.navBtn.pushjs.handle", "evt", eventHandler_i, name_i);
  out << "<g class=\"" << (save ? "savebtn-cont" : "") << "\" transform=\"translate(" << x << ',' << y << ")\">\n";
  writeTooltip(out, name_i);
  writeSquare(out, 0, 0, size_i,
              {{"class", "navbtn"}, {"onclick", handler}, {"ontouchstart", handler}, {"ontouchend", handler}}, name_i);
  writeIcon(out, size_i, icon);
  if (save) {
    const bool figure = name_i == "savefigure";
    const std::string parent = escapeXml(eventHandler_i);
    // Three parts split by colons: media type, file name and address, the form used by browsers
    // that let a file be dragged out of the page. For savefigure the type is image/svg+xml and the
    // file name ends in .svg. The text is built already escaped, ampersands included, because it
    // goes into its attribute as it is; the icon and the handler are escaped while being written.
    const std::string download = std::string(figure ? "image/svg+xml" : "application/txt") + ":plot_meas_" + parent +
                                 "_vqTimestamp_." + (figure ? "svg" : "txt") +
                                 ":_vqBaseURL_/download?action=" + escapeXml(name_i) + "&#38;id=" + parent +
                                 "&#38;vqSessionId=_vqSessionId_";
    // Handlers on HTML elements know the event as event, those on SVG elements as evt, so the call
    // is built a second time for the image.
    const std::string dragHandler = scriptCall("vq.plot.navBtn.pushjs.handle", "event", eventHandler_i, name_i);
    const char* const label = figure ? "Save the figure" : "Save the data";
    // The image lies over the hit area and takes clicks and touches in its place, so it has to
    // repeat the handlers. It needs the XHTML namespace because it stands inside SVG.
    out << "<foreignObject class=\"navbtn-dragoutcont\" x=\"-1\" y=\"-1\" width=\"" << size_i + 1 << "\" height=\""
        << size_i + 1 << "\">"
        << "<img xmlns=\"" << kXhtmlNamespace << "\" src=\"" << escapeXml(icon) << "\" alt=\"" << label << "\" title=\""
        << label << "\" class=\"dragout\" data-downloadurl=\"" << download << "\" onclick=\"" << escapeXml(dragHandler)
        << "\" ontouchstart=\"" << escapeXml(dragHandler) << "\" ontouchend=\"" << escapeXml(dragHandler)
        << "\" draggable=\"true\" width=\"100%\" height=\"auto\"></img></foreignObject>";
  }
  out << "</g>\n";
}

SVGMutiStateButton::SVGMutiStateButton(const std::string& id, const std::string& type, const std::string& parentId,
                                       SessionContext* context, std::int64_t size,
                                       const std::vector<std::int32_t>& states, const std::string& name,
                                       const std::string& axis, const std::string& path)
    : SVGButtonBase(id, type, parentId, context), size_i(size), states_i(states), name_i(name), axis_i(axis) {
  addPath(path);
}

void SVGMutiStateButton::draw(std::ostream& out, std::int64_t x, std::int64_t y) {
  if (paths_i.empty()) return;
  const std::string& path = paths_i.front();
  // One step is the button's size plus a gap of 2. For size 20 the menu opens 22 to the right for
  // axis y, 22 upwards for axis x and 22 downwards otherwise.
  std::int64_t stepX = 0;
  std::int64_t stepY = size_i + 2;
  if (axis_i == "y") {
    stepX = size_i + 2;
    stepY = 0;
  } else if (axis_i == "x") {
    stepY = -size_i - 2;
  }
  const std::string axisWord = name_i == "cursormode" ? axis_i : std::string();
  const std::string iconTemplate = "icons/plot/btn_plt_" + themeWord() + "_multi_" + name_i + axisWord +
                                   "$sel$_out.svg?" + revision();
  // Icons count from 1 and node values from 0: value 1 of scaling in the light theme gives
  // btn_plt_light_multi_scaling2_out.svg. The template keeps its $sel$ mark, as it also goes to
  // the page and serves the menu entries below.
  const std::string selected = replaceFirst(iconTemplate, "$sel$", nextNumber(context_i->paths_i.getInt(path)));
  // With fewer than two states there is nothing to choose, so the button gets no handlers and no
  // keyboard access, is marked readonly and has no menu.
  const bool menu = states_i.size() >= 2;

  out << "<g transform=\"translate(" << x << ',' << y << ")\" class=\"plotbtns\">\n";
  writeTooltip(out, name_i);
  {
    SVGRect toggle(out, 0, 0, static_cast<double>(size_i), static_cast<double>(size_i));
    toggle.addAttribute("id", id_i).addAttribute("class", "dropdown_toggle navbtn");
    if (menu) {
      const char* handler = "vq.plot.navBtn.multi.handle(evt)";
      toggle.addAttribute("onclick", handler).addAttribute("ontouchstart", handler).addAttribute("ontouchend", handler);
      writeKeyboardAccess(toggle, name_i);
    } else {
      toggle.addAttribute("readonly", "readonly");
    }
    toggle.write();
  }
  out << "<image class=\"navbtn-image\" xmlns:vq=\"" << kButtonNamespace << "\" xlink:href=\"" << escapeXml(selected)
      << "\" x=\"0\" y=\"0\" width=\"" << size_i << "px\" height=\"" << size_i << "px\" vq:image=\""
      << escapeXml(iconTemplate) << "\" />";
  if (menu) {
    // The triangle is drawn pointing right, the way the menu opens for axis y; otherwise it is
    // turned by -90 degrees about the middle of its base and points up.
    out << "<path class=\"multi-arrow\" transform=\"translate(" << size_i - 6 << ",4),rotate("
        << (axis_i == "y" ? 0 : -90) << " 0 3)\" d=\"M3,3 l-3-3 v6 z\"/>";
    out << "<g class=\"dropdown-menu-cont\" transform=\"translate(" << stepX << ',' << stepY
        << ")\" display=\"none\">\n";
    const std::string idArgument = escapeScriptString(id_i);
    const std::string pathArgument = escapeScriptString(path);
    for (std::size_t i = 0; i < states_i.size(); ++i) {
      // i is cast before the product, since a negative step times an unsigned number would wrap
      // round. The group already stands one step away, so for axis x and size 20 the entries lie
      // 22, 44 and 66 above the button.
      const double itemX = static_cast<double>(static_cast<std::int64_t>(i) * stepX);
      const double itemY = static_cast<double>(static_cast<std::int64_t>(i) * stepY);
      // The click passes on states_i[i], while label and icon go by the place in the list, counted
      // from 1.
      writeSquare(out, itemX, itemY, size_i,
                  {{"class", "navbtn dropdown-menu"},
                   {"onclick", "vq.plot.navBtn.multi.onMenuClick(evt, '" + idArgument + "', '" + pathArgument + "', " +
                                   std::to_string(states_i[i]) + ")"}},
                  buttonLabel(name_i) + ", choice " + std::to_string(i + 1));
      out << "<image class=\"navbtn-image\" xlink:href=\""
          << escapeXml(replaceFirst(iconTemplate, "$sel$", std::to_string(i + 1))) << "\" x=\"" << number(itemX)
          << "\" y=\"" << number(itemY) << "\" width=\"" << size_i << "px\" height=\"" << size_i << "px\"/>";
    }
    out << "</g>\n";
  }
  out << "</g>\n";
}

}  // namespace detail
}  // namespace norvex
