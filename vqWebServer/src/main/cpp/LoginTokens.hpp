#pragma once
// The login of a server that asks for one: its tokens, read from the token
// file (which only its owner, or root with the server's group, may read) or
// made at start, and the addresses that log in printed on the console.

#include "WebServerOptions.hpp"
#include "WebServerProperties.hpp"

#include <cstdint>

namespace norvex {

class LoginTokens {
public:
  // Whether the server asks for a token: on another address than this
  // computer's own always, on it with --require-token.
  static bool asked(const WebServerOptions& o);
  // The access token and the view-only token, when offered, into
  // `properties`: from the token file, or made now. Throws VQException on a
  // token file that is unsafe or holds a token no browser could log in with.
  void choose(const WebServerOptions& o, WebServerProperties& properties);
  // Tokens made now are printed with the addresses that log in, on the
  // console only, never in the log; a token the operator wrote is not
  // repeated.
  void print(const WebServerOptions& o, const WebServerProperties& properties, std::uint64_t port) const;

private:
  bool madeFull_i = false;
  bool madeView_i = false;
};

}  // namespace norvex
