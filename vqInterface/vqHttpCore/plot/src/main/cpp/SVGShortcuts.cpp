/*
 * Draws the shortcut help as a two-column table at the plot's top right corner and lets the page
 * switch it on or off. The drawing follows the session's showShortcuts flag, and its close button
 * sends a toggle command with the data false back to this object. The action handler neither
 * changes that flag nor redraws; it sets the shared show path, and only while that path has a
 * subscriber.
 */
#include "SVGShortcuts.hpp"

#include "CmdParser.hpp"
#include "Escape.hpp"
#include "PathSubscription.hpp"
#include "SVGGroup.hpp"
#include "SessionContext.hpp"
#include "VQAPIException.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace norvex {
namespace {

struct HelpRow {
  const char* label;
  const char* gesture;
};

// Row 0 is the heading and the last row a note across both columns; write() relies on both places.
// An empty label or gesture writes no text, but its row still takes up its height.
const HelpRow kHelpRows[] = {
    {"Shortcuts", ""},
    {"Pan", "Click + Drag"},
    {"X axis zoom in/out", "Mouse wheel"},
    {"Y axis zoom in/out", "Shift + Mouse wheel"},
    {"Zoom in rectangle", "Shift + Click + Drag"},
    {"X axis zoom in rectangle", "Shift + X + Click + Drag"},
    {"Y axis zoom in rectangle", "Shift + Y(Z) + Click + Drag"},
    {"Full scale X, auto scale Y axis", "Double click"},
    {"", ""},
    {"Shortcut help can be enabled / disabled in the Config Tab", ""},
};
constexpr std::size_t kRowCount = sizeof(kHelpRows) / sizeof(kHelpRows[0]);
const char* const kShowPath = "/local/showplotshortcuts";

}  // namespace

SVGShortcuts::SVGShortcuts(const std::string& id, const std::string& typeWord, const std::string& parentId,
                           SessionContext* context, impl::EventHandlerPan* panHandler, const Limit* xLimit,
                           const Limit* yLimit)
    : SVGObject(id, typeWord, parentId, context, panHandler), xLimit_i(xLimit), yLimit_i(yLimit) {
  position_i = 2220;
}

void SVGShortcuts::write(ResponseChunk& chunk, ResponseBuilder&) {
  const bool shown = context_i->display_i.showShortcuts;
  std::size_t longestLabel = 1, longestGesture = 1;
  // The last row spans both columns and takes no part in the width.
  for (std::size_t r = 0; r + 1 < kRowCount; ++r) {
    longestLabel = std::max(longestLabel, std::string(kHelpRows[r].label).size());
    longestGesture = std::max(longestGesture, std::string(kHelpRows[r].gesture).size());
  }
  // The width is estimated from character counts: the longest label has 31 and the longest gesture
  // 27, so 6.5 * 58 = 377, plus 10, gives 387. The gestures start at floor(6.4 * 31) + 5 = 203.
  const auto width = shown ? static_cast<std::int64_t>(std::floor(6.5 * double(longestLabel + longestGesture))) + 10
                           : std::int64_t(16);
  // Ten rows give 190, and the last baseline, 19 + 18 * 9 = 181, stays inside.
  const std::int64_t height = 18 * static_cast<std::int64_t>(kRowCount) + 10;
  const auto column = static_cast<std::int64_t>(std::floor(6.4 * double(longestLabel)));

  SVGData data(chunk, id_i, "replace", false);
  chunk << "<g class=\"plothotkeys" << (shown ? " active" : "") << "\" transform=\"translate("
        << xLimit_i->screenOffset() + xLimit_i->screenLength() - width << ',' << yLimit_i->screenOffset() << ")\">\n";
  if (shown) {
    chunk << "<rect class=\"bg\" x=\"0\" y=\"0\" width=\"" << width << "\" height=\"" << height << "\" />";
    for (std::size_t r = 0; r < kRowCount; ++r) {
      const std::int64_t y = 19 + 18 * static_cast<std::int64_t>(r);
      const char* const attribute = r == 0 ? "class=\"tlabel\"" : "";
      if (*kHelpRows[r].label != '\0') {
        chunk << "<text " << attribute << " x=\"5\" y=\"" << y << "\" text-anchor=\"start\">" << kHelpRows[r].label
              << "</text>";
      }
      if (*kHelpRows[r].gesture != '\0') {
        chunk << "<text " << attribute << " x=\"" << column + 5 << "\" y=\"" << y << "\" text-anchor=\"start\">"
              << kHelpRows[r].gesture << "</text>";
      }
    }
    // The order of the two escapes matters: the browser first undoes the XML one to get the
    // script, then the script parser undoes the one on the id.
    const std::string close = escapeXml("vq.transport.sendCommand('" + escapeScriptString(id_i) + "','toggle',false)");
    chunk << "<g class=\"toggle\" transform=\"translate(" << double(width) - 25.5 << ",5.5)\">";
    chunk << "<rect class=\"close-btn-bg\" x=\"0\" y=\"0\" width=\"20\" height=\"20\" onclick=\"" << close
          << "\" ontouchend=\"" << close << "\" />\n";
    chunk << "<path d=\"M0,0 l7,7 M0,7 l7,-7\" transform=\"translate(7,7)\" />\n";
    chunk << "</g>";
  }
  chunk << "</g>\n";
}

void SVGShortcuts::action(const CmdParser& command) {
  // The page sends it as a command to this object, its name as the format.
  const bool named = command.getAction() == "command" ? command.getFormat() == "toggle"
                                                      : command.getAction() == "toggle";
  if (!named) return;
  // This check must come before front(), which needs a list that isn't empty.
  if (command.getData().empty()) throw VQAPIException("No data for shortcut toggling provided!");
  const auto handler = context_i->paths_i.findHandler(kShowPath);
  if (!handler || handler->subscribers().empty()) return;
  // A word other than true counts as 0.
  context_i->paths_i.setIfChanged(kShowPath, std::int64_t(command.getData().front() == "true" ? 1 : 0));
}

}  // namespace norvex
