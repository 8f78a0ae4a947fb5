#pragma once
// Boost's JSON reader and writer of property trees, included without the
// bind placeholders in the global namespace (and without Boost's message
// about them): the reader names _1 unqualified, so the placeholders are made
// visible inside its own namespace only.

#include <boost/bind/bind.hpp>

namespace boost {
namespace property_tree {
namespace json_parser {
namespace detail {
using namespace boost::placeholders;
}  // namespace detail
}  // namespace json_parser
}  // namespace property_tree
}  // namespace boost

#ifdef BOOST_BIND_NO_PLACEHOLDERS
#include <boost/property_tree/json_parser.hpp>
#else
#define BOOST_BIND_NO_PLACEHOLDERS
#include <boost/property_tree/json_parser.hpp>
#undef BOOST_BIND_NO_PLACEHOLDERS
#endif
