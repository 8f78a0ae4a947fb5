#pragma once
// Page fragments: every reply to a browser page is a list of chunks; text
// chunks hold `data` elements, binary chunks one raw block each. Writers of
// nested page objects open a data element through the chunk's counter, so the
// outermost writer in a chunk makes the one element and the inner ones add
// only their markup.

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {

// The binary blocks of one WebSocket reply; an AJAX poll passes none.
using BinaryResponse_t = std::unique_ptr<std::vector<std::vector<std::uint8_t>>>;

extern const char* const kXhtmlNamespace;
extern const char* const kSvgNamespace;
extern const char* const kXlinkNamespace;

class ResponseChunk : public std::stringstream {
public:
  explicit ResponseChunk(bool binary = false) : binary_i(binary) {}
  ~ResponseChunk() override = default;

  bool binary() const { return binary_i; }
  std::int32_t dataCounter() const { return dataCounter_i; }
  // The count before this writer: 0 means it opens the element.
  std::int32_t dataAcquire() { return dataCounter_i++; }
  // True when the caller closes the element. Every release pairs an acquire.
  bool dataRelease();

private:
  bool binary_i;
  std::int32_t dataCounter_i = 0;
};

class ResponseBuilder {
public:
  explicit ResponseBuilder(bool binaryAllowed) : binaryAllowed_i(binaryAllowed) {}
  ResponseBuilder(const ResponseBuilder&) = delete;
  ResponseBuilder& operator=(const ResponseBuilder&) = delete;

  bool binaryAllowed() const { return binaryAllowed_i; }
  ResponseChunk& createResponseChunk();
  // Only when binary blocks are allowed (the poll came over a WebSocket).
  ResponseChunk& createResponseChunkBinary();
  const std::vector<std::unique_ptr<ResponseChunk>>& chunks() const { return chunks_i; }

private:
  bool binaryAllowed_i;
  std::vector<std::unique_ptr<ResponseChunk>> chunks_i;
};

// The start tag of a data element; id and type escaped.
void writeDataStart(std::ostream& out, const std::string& childId, const std::string& type);

// Opens a data element of `type` for `id` unless one is open in the chunk;
// with `xhtml` its content sits in an XHTML html element.
class HTMLData {
public:
  HTMLData(ResponseChunk& chunk, const std::string& id, const std::string& type, bool xhtml);
  ~HTMLData();
  HTMLData(const HTMLData&) = delete;
  HTMLData& operator=(const HTMLData&) = delete;

private:
  ResponseChunk& chunk_i;
  bool xhtml_i;
};

// An SVG document in a data element for id + "g" with the group id + "g";
// nested with `nestedGroup`, an outer group of `id` as well.
class SVGData {
public:
  SVGData(ResponseChunk& chunk, const std::string& id, const std::string& type, bool nestedGroup);
  virtual ~SVGData();
  SVGData(const SVGData&) = delete;
  SVGData& operator=(const SVGData&) = delete;

private:
  ResponseChunk& chunk_i;
  bool nested_i;
};

// An SVG document in a data element of type "image".
class ImageData {
public:
  ImageData(ResponseChunk& chunk, const std::string& childId);
  virtual ~ImageData();
  ImageData(const ImageData&) = delete;
  ImageData& operator=(const ImageData&) = delete;

private:
  ResponseChunk& chunk_i;
};

// Starts a binary block for the element `targetId`: kind 1, the id, a zero
// byte; the payload follows.
void writeBinaryBlockHead(ResponseChunk& chunk, const std::string& targetId);

}  // namespace norvex
