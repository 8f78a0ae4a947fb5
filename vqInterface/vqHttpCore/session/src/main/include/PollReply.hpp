#pragma once
// The text of a poll reply: a fixed prolog, then the fragments of every page
// object that changed since the last reply inside one <vq> element; on a
// WebSocket the binary blocks of raster images follow as their own frames,
// as many as the envelope's "blocks" names.

#include "ResponseChunk.hpp"

#include <cstddef>
#include <ostream>
#include <string>

namespace norvex {

class HTMLObjectRoot;

// The XML declaration and the document type of every poll reply.
extern const char* const kPollReplyProlog;

// What a poll with nothing new is answered with.
std::string emptyPollReply();

// The envelope's start tag of a reply that `blocks` binary blocks follow.
std::string pollEnvelope(std::size_t blocks);

// Writes the reply of `root`'s changes into `reply`; binary chunks become
// blocks of `blocks` when it holds a vector. The root's performance log
// sees the loads before and the reply's size after.
void writePollReply(std::ostream& reply, BinaryResponse_t& blocks, HTMLObjectRoot& root, float cpuLoad,
                    float memoryLoad);

}  // namespace norvex
