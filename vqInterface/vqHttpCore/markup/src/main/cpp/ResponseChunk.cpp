/*
 * Collects reply fragments in chunks and writes the markup that frames them. Each guard object
 * raises its chunk's counter when built and lowers it when destroyed, and the counter tells it
 * whether it is the outermost one, which alone writes the data element. Guards on one chunk must
 * therefore be nested scopes, with content streamed between construction and destruction.
 */
#include "ResponseChunk.hpp"

#include "Escape.hpp"

#include <cassert>

namespace norvex {

const char* const kXhtmlNamespace = "http://www.w3.org/1999/xhtml";
const char* const kSvgNamespace = "http://www.w3.org/2000/svg";
const char* const kXlinkNamespace = "http://www.w3.org/1999/xlink";

namespace {

void writeSvgStart(std::ostream& out) {
  out << "<svg xmlns=\"" << kSvgNamespace << "\" xmlns:xlink=\"" << kXlinkNamespace << "\">\n";
}

}  // namespace

bool ResponseChunk::dataRelease() {
  assert(dataCounter_i > 0 && "data element released more often than acquired");
  return --dataCounter_i == 0;
}

ResponseChunk& ResponseBuilder::createResponseChunk() {
  // Each chunk on the heap: writers keep a reference to theirs while later
  // chunks are added.
  chunks_i.push_back(std::make_unique<ResponseChunk>(false));
  return *chunks_i.back();
}

ResponseChunk& ResponseBuilder::createResponseChunkBinary() {
  assert(binaryAllowed_i && "binary chunks need a WebSocket reply");
  chunks_i.push_back(std::make_unique<ResponseChunk>(true));
  return *chunks_i.back();
}

void writeDataStart(std::ostream& out, const std::string& childId, const std::string& type) {
  out << "<data childid=\"" << escapeXml(childId) << "\" type=\"" << escapeXml(type) << "\">";
}

HTMLData::HTMLData(ResponseChunk& chunk, const std::string& id, const std::string& type, bool xhtml)
    : chunk_i(chunk), xhtml_i(xhtml) {
  // A nested guard writes nothing here, and its type, id and xhtml flag have no effect; its
  // content lands in the element already open.
  if (chunk_i.dataAcquire() != 0) return;
  writeDataStart(chunk_i, id, type);
  // The page parses the element as XML; the namespace makes its content
  // HTML elements rather than unknown XML ones.
  if (xhtml_i) chunk_i << "\n<html xmlns=\"" << kXhtmlNamespace << "\">\n";
}

HTMLData::~HTMLData() {
  if (!chunk_i.dataRelease()) return;
  if (xhtml_i) chunk_i << "</html>\n";
  chunk_i << "</data>\n";
}

SVGData::SVGData(ResponseChunk& chunk, const std::string& id, const std::string& type, bool nestedGroup)
    : chunk_i(chunk), nested_i(nestedGroup) {
  // Only for the ids written directly below; writeDataStart escapes its own arguments, so it gets
  // the raw id, or the id would be escaped twice.
  const std::string safeId = escapeXml(id);
  if (chunk_i.dataAcquire() == 0) {
    writeDataStart(chunk_i, id + "g", type);
    chunk_i << "\n";
    writeSvgStart(chunk_i);
  } else if (nested_i) {
    chunk_i << "<g id=\"" << safeId << "\" transform=\"translate(0)\">\n";
  }
  chunk_i << "<g id=\"" << safeId << "g\">\n";
}

SVGData::~SVGData() {
  // Closes the group that every SVGData opens, outermost or nested, and so comes before the
  // release decides about the rest.
  chunk_i << "</g>\n";
  if (chunk_i.dataRelease()) {
    chunk_i << "</svg>\n</data>\n";
  } else if (nested_i) {
    // Reached only by a nested writer, matching the constructor: the outermost one opens no outer
    // group even with nested_i set.
    chunk_i << "</g>\n";
  }
}

ImageData::ImageData(ResponseChunk& chunk, const std::string& childId) : chunk_i(chunk) {
  if (chunk_i.dataAcquire() != 0) return;
  writeDataStart(chunk_i, childId, "image");
  chunk_i << "\n";
  writeSvgStart(chunk_i);
}

ImageData::~ImageData() {
  if (chunk_i.dataRelease()) chunk_i << "</svg>\n</data>\n";
}

void writeBinaryBlockHead(ResponseChunk& chunk, const std::string& targetId) {
  chunk.put(1);
  chunk << targetId;
  // The zero byte ends the id, so the id itself must not contain one.
  chunk.put(0);
}

}  // namespace norvex
