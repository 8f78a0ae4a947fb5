/*
 * Answers a page's poll with XML. A poll with nothing new gets the fixed empty reply without a
 * call into the session; otherwise route() updates the session's statistics, runs the check for
 * its thread and lets poll() pass on the permitted commands.
 */
#include "poll_route.hpp"

#include "PollReply.hpp"
#include "handler_support.hpp"

namespace http {
namespace server {

using detail::standard_headers;

bool poll_route::answered_quiet(const request& req, reply& rep, const session_entry& entry, std::int64_t now) const {
  if (!registry_i.answers_nothing_new(entry, req.content, now)) return false;
  rep.status = reply::ok;
  rep.content = norvex::emptyPollReply();
  standard_headers(rep, "xml", "no-cache, no-store");
  return true;
}

bool poll_route::route(const request& req, reply& rep, std::int64_t now, session_entry& entry, Role as) {
  entry.session->updateStatistics(now);
  registry_i.check_session_thread_converting(entry, "");
  std::stringstream out;
  // Only the text in out becomes the reply; blocks collected here are dropped.
  norvex::BinaryResponse_t none;
  poll(entry, as, out, none, req.content);
  rep.status = reply::ok;
  rep.content = out.str();
  standard_headers(rep, "xml", "no-cache, no-store");
  return true;
}

void poll_route::poll(session_entry& entry, Role as, std::stringstream& out, norvex::BinaryResponse_t& blocks,
                      const std::string& commands) {
  bool refused = false;
  std::string filtered;
  // kept may refer to commands or filtered, so both must outlive the pollAJAX call.
  const std::string& kept = RoleRules::kept(as, commands, filtered, refused);
  if (refused) session_access::set_dialog_text(entry, RoleRules::refusal(as));
  entry.session->pollAJAX(out, blocks, kept, as);
}

}  // namespace server
}  // namespace http
