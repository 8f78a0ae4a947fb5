#pragma once
// Test-only browser sessions for the web server's test build: they answer
// polls with what they hold, fail on request in every way the request
// handler maps, keep the page's local values and read and set device nodes
// through a data-server connection. Never linked into vqWebServer.
//
// Poll command texts:
//   "fail-session", "fail-devicelost", "fail-memory"  thrown by the poll
//   "fail-thread", "fail-threadmemory", "fail-threadunknown"
//                                 the session thread ends with that failure
//   "image"                       one binary block of kind 1
//   "images"                      a block of kind 1 of 4096 bytes (the bytes
//                                 0 to 6 over and over after the kind), then
//                                 the block of "image"
//   "noise"                       a block of kind 1 of 4096 bytes that do not
//                                 deflate smaller
//   "hang"                        the poll holds the session (and its stop)
//                                 for two minutes
//   "replies-<hex>"               with a device: one page fragment of every
//                                 type, made from the hex-coded text
//   anything else                 echoed in the reply
// Command "?action=unload" ends the session as the page root's does.
// A poll reply is <vq><poll n="..">commands</poll><local path="..">value</local>...
// <freq path="/devN/oscs/0/freq">value</freq></vq> (<vq blocks="N"> when N
// binary blocks follow it); the frequency only with a
// device serial. With a device serial the session also has a page
// (FixturePage.hpp): every poll polls the data server into its node tree and
// appends the data elements of what changed, starting with the view of
// /devN/oscs/0/freq; a set of a path the page subscribes goes through its
// path registry.
// Environment: VQ_TEST_FAIL_SESSIONS, a comma list of session numbers whose
// initial page fails. VQ_TEST_PAGE names a page description of the html
// folder that the initial page is made of instead (page mode): its macros
// filled as the session fills them, its fields with an id and a path served
// without the page walk: device paths by a view of the page, /local paths
// by a data element of their rule's format whenever their value changed.
// In page mode the poll runs the set commands it carries, and a reply lists
// the format of the last set of each /local path: <setformat path="..">.

#include "HTTPSession.hpp"

#include <memory>

namespace norvex {
namespace test {

std::shared_ptr<HTTPSession> makeFixtureSession(exception::ExceptionCarrier& carrier,
                                                const WebServerProperties& properties, const std::string& number);

}  // namespace test
}  // namespace norvex
