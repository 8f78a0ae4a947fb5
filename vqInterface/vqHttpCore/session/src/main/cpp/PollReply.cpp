/*
 * Writes the XML a poll is answered with: a fixed prolog, then an envelope holding the root's
 * updates and answers. Binary chunks leave the text for the caller's block list, and the envelope
 * announces how many. The empty reply is spelled out apart and must match the written one byte for
 * byte, since the session compares them to recognise a quiet poll.
 */
#include "PollReply.hpp"

#include "HTMLObjectRoot.hpp"

#include <sstream>

namespace norvex {

const char* const kPollReplyProlog =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>"
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1 plus MathML 2.0 plus SVG 1.1//EN\" "
    "\"http://www.w3.org/2002/04/xhtml-math-svg/xhtml-math-svg.dtd\">\n";

std::string emptyPollReply() { return std::string(kPollReplyProlog) + "<vq>\n</vq>\n"; }

// Zero blocks leave the attribute out, as the empty reply has it.
std::string pollEnvelope(std::size_t blocks) {
  return blocks == 0 ? std::string("<vq>") : "<vq blocks=\"" + std::to_string(blocks) + "\">";
}

void writePollReply(std::ostream& reply, BinaryResponse_t& blocks, HTMLObjectRoot& root, float cpuLoad,
                    float memoryLoad) {
  const std::streampos start = reply.tellp();
  reply << kPollReplyProlog;
  ResponseBuilder builder(blocks != nullptr);
  ResponseChunk& first = builder.createResponseChunk();
  root.logPerformance(0, 0, cpuLoad, memoryLoad);
  root.writeUpdate(first, builder);
  root.writeAnswers(builder);
  // The envelope names the blocks that follow the text, known once the page
  // is written: the page waits for them to draw the whole answer at once.
  std::size_t binary = 0;
  for (const auto& chunk : builder.chunks()) binary += blocks && chunk->binary() ? 1 : 0;
  reply << pollEnvelope(binary) << "\n";
  for (const auto& chunk : builder.chunks()) {
    if (chunk->binary()) {
      // Not counted above either, so the announced number matches the blocks appended.
      if (!blocks) continue;
      const std::string bytes = chunk->str();
      blocks->emplace_back(bytes.begin(), bytes.end());
      continue;
    }
    reply << chunk->str();
  }
  reply << "</vq>\n";
  const std::streamoff size = reply.tellp() - start;
  root.logPerformance(1, static_cast<std::int32_t>(size), cpuLoad, memoryLoad);
}

}  // namespace norvex
