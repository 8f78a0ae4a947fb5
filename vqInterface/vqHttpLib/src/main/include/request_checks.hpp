#pragma once
// What a browser tells about where a request comes from. A page of another
// site can make the user's browser send plain requests to this server (a
// navigation, an image, a form, a no-cors fetch) with the user's cookies but
// never with a header of its own choice, and the browser marks them.

#include "http_message.hpp"

namespace http {
namespace server {

// The browser says a page of another site (or another port of this host)
// made the request: Sec-Fetch-Site "cross-site" or "same-site", or an Origin
// or Referer that is not this server as the Host header names it.
bool cross_site(const request& req);

// A page of this server made the request, or the user typed its address:
// the browser says so (Sec-Fetch-Site "same-origin" or "none"; our login
// pages send no Referer, so the Origin of their forms is "null"), or a
// client without that header shows no other site.
bool same_origin(const request& req);

// A top-level navigation the user made (a link clicked, an address typed):
// one page at a time, which no other page can repeat on its own.
bool user_navigation(const request& req);

// The request comes from a browser (it carries the Fetch metadata every
// current browser sends to this server).
bool from_browser(const request& req);

}  // namespace server
}  // namespace http
