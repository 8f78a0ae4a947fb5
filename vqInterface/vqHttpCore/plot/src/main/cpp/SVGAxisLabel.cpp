#include "SVGAxisLabel.hpp"

#include "CmdParser.hpp"
#include "Escape.hpp"
#include "HTMLIdMap.hpp"
#include "PathSubscription.hpp"
#include "SVGGroup.hpp"
#include "SVGPlotBase.hpp"
#include "SessionContext.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <sstream>

namespace norvex {

namespace {

std::string signalText(const PathSignalPair& entry) { return entry.toString(); }

std::string arrowsId(const std::string& id, std::size_t index) { return id + "a" + std::to_string(index); }

// A row index from a command: decimal digits only.
std::size_t parseIndex(const std::string& text) {
  std::size_t index = 0;
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
    VQ_THROW(VQAPIException("Wave index '" + text + "' for wave selection is not a number."));
  }
  for (char digit : text) index = index * 10 + std::size_t(digit - '0');
  return index;
}

// The page draws a label in "Arial, Helvetica, sans-serif" at 10pt. The
// advances of printable ASCII, in 1/2048 em, are DejaVu Sans's, the face a
// machine without Arial draws with: Arial's and Helvetica's are narrower but
// for '_' and '@', taken at theirs. Any other character counts one em, as
// wide as the widest Latin, Greek or CJK glyph: the box then holds the text
// whichever of the faces draws it.
constexpr std::array<std::uint16_t, 95> kAdvances = {
    651,  821,  942,  1716, 1303, 1946, 1597, 563,  799,  799,  1024, 1716,  //  !"#$%&'()*+
    651,  739,  651,  690,  1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303,  // ,-./01234567
    1303, 1303, 690,  690,  1716, 1716, 1716, 1087, 2079, 1401, 1405, 1430,  // 89:;<=>?@ABC
    1577, 1294, 1178, 1587, 1540, 604,  604,  1343, 1141, 1767, 1532, 1612,  // DEFGHIJKLMNO
    1235, 1612, 1423, 1300, 1251, 1499, 1401, 2025, 1403, 1251, 1403, 799,   // PQRSTUVWXYZ[
    690,  799,  1716, 1139, 1024, 1255, 1300, 1126, 1300, 1260, 721,  1300,  // \]^_`abcdefg
    1298, 569,  569,  1186, 569,  1995, 1298, 1253, 1300, 1300, 842,  1067,  // hijklmnopqrs
    803,  1298, 1212, 1675, 1212, 1212, 1075, 1303, 690,  1303, 1716,        // tuvwxyz{|}~
};
constexpr std::uint32_t kEm = 2048;
constexpr double kLabelFontPixels = 40.0 / 3.0;  // 10pt

// How wide a label's UTF-8 text is drawn, in pixels.
double labelWidth(const std::string& text) {
  std::uint64_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      units += kAdvances[byte - 0x20];
    } else if ((byte & 0xC0) != 0x80) {  // a character's first byte, or a control one
      units += kEm;
    }
  }
  return kLabelFontPixels * static_cast<double>(units) / kEm;
}

}  // namespace

void SVGAxisLabel::init() {
  panIds_i = {id_i + "pan"};
  legendUpdate_i = std::make_shared<LocalParameterBool>(context_i, false);
  subscribe<SVGAxisLabel>(legendUpdate_i, "/local/" + plotId_i + "/legend/update", &SVGAxisLabel::onChangeLegendUpdate);
}

void SVGAxisLabel::onChangeLegendUpdate(const std::string&) {
  if (!legendUpdate_i || !legendUpdate_i->get()) return;
  updatePending_i = true;
  markChanged();
}

const char* SVGAxisLabel::clampingClass(std::int32_t state) {
  switch (state) {
    case 1: return "clamping-up";
    case 2: return "clamping-down";
    case 3: return "clamping-both";
    default: return "clamping-none";
  }
}

std::int32_t SVGAxisLabel::getWaveClamping(const std::string& signal) const {
  const std::string path = "/local/" + plotId_i + "/waveclamping" + signal;
  if (!context_i->paths_i.isSubscribed(path)) return 0;
  return static_cast<std::int32_t>(context_i->paths_i.getInt(path));
}

SVGPlotBase* SVGAxisLabel::plot() const {
  if (!context_i->ids_i.has(plotId_i)) return nullptr;
  return dynamic_cast<SVGPlotBase*>(context_i->ids_i.get(plotId_i).get());
}

SVGAxisLabel::Extent SVGAxisLabel::extentOf(const SVGPlotBase& owner) const {
  const std::size_t rows = std::min(owner.waves().size(), owner.waveList().size());
  labels_i.resize(rows);
  double widest = 0;
  Extent extent;
  for (std::size_t i = 0; i < rows; ++i) {
    widest = std::max(widest, labelWidth(labelOf(owner, i)));
    if (owner.waveList()[i].active) ++extent.rows;
  }
  // The text starts 56 px into the box; its row's background ends 5 px
  // before the box's edge, 3 px after the text.
  extent.width = static_cast<std::int64_t>(std::ceil(widest)) + 64;
  return extent;
}

const std::string& SVGAxisLabel::labelOf(const SVGPlotBase& owner, std::size_t i) const {
  const std::shared_ptr<SVGWaveBase>& wave = owner.waves()[i];
  const PathSignalPair& entry = owner.waveList()[i];
  if (labels_i.size() <= i) labels_i.resize(i + 1);
  CachedLabel& cached = labels_i[i];
  // Told by the control block, which the weak pointer keeps: a new wave
  // never shares it with one the cache still names.
  const bool sameWave = !cached.wave.expired() && !cached.wave.owner_before(wave) && !wave.owner_before(cached.wave);
  if (!sameWave || cached.path != entry.path || cached.signal != entry.signal) {
    cached.wave = wave;
    cached.path = entry.path;
    cached.signal = entry.signal;
    cached.text = getSignalLabel(wave->getPropertyManager(), entry);
  }
  return cached.text;
}

bool SVGAxisLabel::shownBox(Box& box) const {
  SVGPlotBase* owner = plot();
  if (owner == nullptr || suppressed() || owner->waves().empty()) return false;
  const Extent extent = extentOf(*owner);
  if (extent.rows == 0) return false;
  box = Box{x_i, y_i, extent.width, 18 * extent.rows + 8};
  return true;
}

void SVGAxisLabel::write(ResponseChunk& chunk, ResponseBuilder&) {
  SVGPlotBase* owner = plot();
  if (owner == nullptr) return;
  if (chunk.dataCounter() != 0 || !updatePending_i || wholePending_i) {
    writeFull(chunk, *owner);
    return;
  }
  updatePending_i = false;
  writeIndicators(chunk, *owner);
}

void SVGAxisLabel::writeIndicators(ResponseChunk& chunk, SVGPlotBase& owner) {
  const auto& entries = owner.waveList();
  for (std::size_t i = 0; i < owner.waves().size() && i < entries.size(); ++i) {
    const std::string signal = signalText(entries[i]);
    const std::int32_t state = getWaveClamping(signal);
    const auto known = clampings_i.find(signal);
    if (known != clampings_i.end()) {
      if (known->second == state) continue;
      known->second = state;
    }
    writeDataStart(chunk, arrowsId(id_i, i), "attribute");
    chunk << "{\"class\": \"" << clampingClass(state) << "\"}</data>\n";
  }
}

void SVGAxisLabel::writeFull(ResponseChunk& chunk, SVGPlotBase& owner) {
  wholePending_i = false;
  std::map<std::string, std::int32_t> written;
  {
    SVGData data(chunk, id_i, "replace", false);
    SVGGroup pan(chunk);
    pan.addAttribute("id", id_i + "pan").addTranslate(0, 0).write();
    SVGGroup box(chunk);
    box.addTranslate(x_i, y_i).write();

    const auto& waves = owner.waves();
    const auto& entries = owner.waveList();
    if (!waves.empty()) {
      const std::int64_t w = extentOf(owner).width;
      const PathSignalPair& active = owner.getActiveWave()->pair();
      const std::string safeId = escapeXml(id_i);

      std::ostringstream rows;
      std::int64_t r = 0;
      for (std::size_t i = 0; i < waves.size() && i < entries.size(); ++i) {
        const PathSignalPair& entry = entries[i];
        if (!entry.active) continue;
        ++r;
        const bool isActive = entry.path == active.path && entry.signal == active.signal;
        const std::string command = "vq.transport.sendCommand('" + safeId + "','waveselect'," + std::to_string(i) + ")";
        rows << "<g class=\"legendrow" << (isActive ? " active" : "") << "\" transform=\"translate(8," << 18 * r + 4
             << ")\">\n"
             << "<path class=\"labelBg\" onclick=\"" << command << "\" ontouchend=\"" << command << "\" d=\"M45 0 l"
             << w - 58 << " 0 l0 -18 l-" << w - 58 << " 0z\" />";
        const std::string signal = signalText(entry);
        const std::int32_t state = getWaveClamping(signal);
        written.emplace(signal, state);
        rows << "<g id=\"" << escapeXml(arrowsId(id_i, i)) << "\" class=\"" << clampingClass(state)
             << "\" transform=\"translate(0,-9)\">\n"
             << "<path class=\"arrow-up\" transform=\"translate(0,-6),rotate(180 3 0)\" d=\"M3,0 l-3-4 h6z\"/>"
             << "<path stroke-linecap=\"square\" d=\"M0,0 h6\"/>"
             << "<path class=\"arrow-down\" transform=\"translate(0,6),rotate(0)\" d=\"M3,0 l-3-4 h6z\"/>"
             << "</g>\n"
             << "<path style=\"stroke:" << owner.waveColourText(i) << ";stroke-width:3pt;\" d=\"M13 -8.5l25 0\" />"
             << "<text x=\"48\" y=\"-4\" >" << escapeXmlText(labelOf(owner, i)) << "</text>\n"
             << "</g>\n";
      }
      if (r > 0) {
        impl::EventHandlerPan handler(plotId_i, impl::kEventsPan, id_i + "pan");
        // Its id names the legend in the pan the page reports when it is
        // dragged: without one the drag would pan the plot.
        chunk << "<rect class=\"eventrect legendrect\" id=\"" << safeId << "h\" " << handler << " width=\"" << w
              << "\" height=\"" << 18 * r + 8 << "\" />\n";
      }
      chunk << rows.str();
    }
  }
  clampings_i = std::move(written);
}

void SVGAxisLabel::action(const CmdParser& command) {
  // The page sends it as a command to this object, its name as the format.
  const bool named = command.getAction() == "command" ? command.getFormat() == "waveselect"
                                                      : command.getAction() == "waveselect";
  if (!named) return;
  if (command.getData().empty()) VQ_THROW(VQAPIException("No data for wave selection provided!"));
  const std::size_t index = parseIndex(command.getData().front());
  SVGPlotBase* owner = plot();
  if (owner == nullptr) return;
  const auto& entries = owner->waveList();
  if (owner->waves().empty() || index >= entries.size()) {
    VQLOG(warning) << "Wave selection " << index << " ignored: the plot " << plotId_i << " shows "
                   << owner->waves().size() << " waves.";
    return;
  }
  const std::string wanted = signalText(entries[index]);
  if (wanted == signalText(owner->getActiveWave()->pair())) return;
  owner->selectSignal(wanted);
}

}  // namespace norvex
