#pragma once
// Whether a subscription names a node: the data server takes a subscription
// of nothing without a word, and a poll then waits its full time for
// nothing. Not part of the C interface; the client core links it directly
// for its own checks and its subscriptions as given.

#include "vqAPI.h"

namespace norvex {
namespace vqAPI {

// VQ_RESULT_SUCCESS when `path` (wildcards allowed) names a node or a
// branch of the server's tree (the whole tree "/" is none); else the code
// the server gives a subscription of a device it has not connected
// (VQ_RESULT_COMMAND), or VQ_RESULT_NOT_FOUND for nothing on a device it has;
// the code of a listing that failed otherwise. Asks with listings, so it
// works with either backend.
VQResult_enum nodeToSubscribe(VQConnectionProxy* conn, const char* path);

// The subscription as given, without that check.
VQResult_enum subscribeAsGiven(VQConnectionProxy* conn, const char* path);

}  // namespace vqAPI
}  // namespace norvex
