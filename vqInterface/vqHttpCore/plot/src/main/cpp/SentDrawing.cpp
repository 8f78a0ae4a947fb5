/*
 * Sends a drawing to the page and, on later sends, just the path and polygon data that changed.
 * nameShapes gives the shapes ids and notes where their data lies in the text, and send uses these
 * offsets to compare the new text with the one kept from last time. If all text outside the shape
 * data is equal, each changed shape gets one attribute update; otherwise the whole drawing goes
 * out. The kept text and its offsets belong together and are replaced together.
 */
#include "SentDrawing.hpp"

#include "Escape.hpp"
#include "HTMLProperty.hpp"

#include <string_view>
#include <utility>

namespace norvex {

std::string nameShapes(const std::string& drawing, const std::string& prefix, std::vector<ShapeData>& shapes) {
  shapes.clear();
  const std::string safePrefix = escapeXml(prefix);
  const std::string_view text(drawing);
  std::string named;
  named.reserve(drawing.size() + 64);
  std::size_t copied = 0;
  for (std::size_t open = text.find('<'); open != std::string_view::npos; open = text.find('<', open + 1)) {
    const std::size_t close = text.find('>', open);
    if (close == std::string_view::npos) break;
    const std::string_view tag = text.substr(open, close - open);
    const std::size_t nameEnd = tag.find_first_of(" /");
    const std::string_view name = tag.substr(1,
                                             nameEnd == std::string_view::npos ? std::string_view::npos : nameEnd - 1);
    const char* attribute = name == "path" ? "d" : name == "polygon" || name == "polyline" ? "points" : nullptr;
    if (attribute == nullptr || tag.find(" id=\"") != std::string_view::npos) continue;
    // The leading space keeps d= from matching the tail of another attribute such as id=.
    const std::string key = std::string(" ") + attribute + "=\"";
    const std::size_t at = tag.find(key);
    if (at == std::string_view::npos) continue;
    const std::size_t valueStart = open + at + key.size();
    // A missing closing quote gives npos, which is greater than close, so such a shape stays
    // unnamed.
    const std::size_t valueEnd = text.find('"', valueStart);
    // Escaped text would have to be decoded for an attribute update.
    if (valueEnd > close || text.substr(valueStart, valueEnd - valueStart).find('&') != std::string_view::npos) {
      continue;
    }
    named.append(text.substr(copied, open + at - copied));
    // The number is the count of shapes named so far, so skipped ones leave no gap. With prefix p,
    // a path tag at the very start of the text gets the id p0, and its data then begins at offset
    // 17.
    named += " id=\"" + safePrefix + std::to_string(shapes.size()) + "\"";
    named.append(text.substr(open + at, valueStart - (open + at)));
    ShapeData shape;
    shape.attribute = attribute;
    shape.start = named.size();
    named.append(text.substr(valueStart, valueEnd - valueStart));
    shape.end = named.size();
    shapes.push_back(shape);
    copied = valueEnd;
  }
  named.append(text.substr(copied));
  return named;
}

bool SentDrawing::onlyShapeDataDiffers(const std::string& drawing, const std::vector<ShapeData>& shapes) const {
  if (shapes.empty() || shapes.size() != sentShapes_i.size()) return false;
  const std::string_view now(drawing);
  const std::string_view sent(sentDrawing_i);
  std::size_t nowAt = 0;
  std::size_t sentAt = 0;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    if (shapes[i].attribute != sentShapes_i[i].attribute) return false;
    // Two positions are needed, because data of a different length moves the text after it in one
    // drawing but not in the other.
    if (now.substr(nowAt, shapes[i].start - nowAt) != sent.substr(sentAt, sentShapes_i[i].start - sentAt)) {
      return false;
    }
    nowAt = shapes[i].end;
    sentAt = sentShapes_i[i].end;
  }
  return now.substr(nowAt) == sent.substr(sentAt);
}

void SentDrawing::send(ResponseChunk& chunk, ResponseChunk& drawing) {
  drawing.dataRelease();
  send(chunk, drawing.str());
}

void SentDrawing::send(ResponseChunk& chunk, const std::string& drawing) {
  std::vector<ShapeData> shapes;
  std::string named = nameShapes(drawing, shapePrefix_i, shapes);
  // A chunk that already counts data gets the whole drawing, as does the first send.
  const bool whole = chunk.dataCounter() != 0 || !sent_i;
  if (!whole && named == sentDrawing_i) return;
  if (!whole && onlyShapeDataDiffers(named, shapes)) {
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      // Index i is the same shape on both sides, since the check above matched the count and the
      // text around the data, ids included.
      const std::string_view value = std::string_view(named).substr(shapes[i].start, shapes[i].end - shapes[i].start);
      const ShapeData& before = sentShapes_i[i];
      if (value == std::string_view(sentDrawing_i).substr(before.start, before.end - before.start)) continue;
      HTMLPropertyAttribute(shapeId(i), "attribute", shapes[i].attribute, std::string(value)).writeIfChanged(chunk);
    }
  } else {
    SVGData frame(chunk, id_i, "replace", outerGroup_i);
    chunk << named;
  }
  sent_i = true;
  sentDrawing_i = std::move(named);
  sentShapes_i = std::move(shapes);
}

}  // namespace norvex
