/*
 * Reads, sets and lists device nodes for MATLAB, one node path per call. The dispatcher runs a
 * handler from the table, which converts the path and any value, calls `c.server` and builds the
 * result: a plain array for single values, a one-element struct for samples and a cell row for
 * listings. The setters return none(). Handlers keep no state between calls, so run() can repeat
 * one after a reconnect.
 */
#include "NodeCommands.hpp"

#include "MatlabBuild.hpp"
#include "MatlabInterface.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace norvex {
namespace matlab {
namespace impl {

namespace {

// The client splits an empty listing into one empty piece; MATLAB users get
// an empty list.
mxArray* listResult(std::vector<std::string> paths) {
  // The vector is taken by value, so clearing it leaves the caller's alone. One empty piece gives
  // a 1x0 cell; two paths give a 1x2 cell, even if one of them is empty.
  if (paths.size() == 1 && paths.front().empty()) paths.clear();
  mxArray* cell = mxCreateCellMatrix(1, static_cast<mwSize>(paths.size()));
  // mxSetCell stores the pointer itself, not a copy: the cell owns the new text from here on, and
  // it must not be destroyed separately.
  for (std::size_t i = 0; i < paths.size(); ++i) mxSetCell(cell, static_cast<mwIndex>(i), detail::text(paths[i]));
  return cell;
}

mxArray* sampleResult(const vqDemodSample& s) {
  using namespace detail;
  mxArray* result = structOf(1, {"timestamp", "x", "y", "frequency", "phase", "bits", "trigger", "auxin0", "auxin1"});
  // The values follow the order of the names given to structOf, so a new field has to go in at the
  // same place in both lists. The template arguments fix the integer types whatever the members'
  // own types are.
  StructFields(result, 0) << scalar<std::uint64_t>(s.timestamp) << scalar(s.x) << scalar(s.y) << scalar(s.frequency)
                          << scalar(s.phase) << scalar<std::uint32_t>(s.bits) << scalar<std::uint32_t>(s.trigger)
                          << scalar(s.auxin0) << scalar(s.auxin1);
  return result;
}

mxArray* dioResult(const vqDioSample& s) {
  using namespace detail;
  mxArray* result = structOf(1, {"timestamp", "bits"});
  StructFields(result, 0) << scalar<std::uint64_t>(s.timestamp) << scalar<std::uint32_t>(s.bits);
  return result;
}

mxArray* auxInResult(const vqAuxInSample& s) {
  using namespace detail;
  mxArray* result = structOf(1, {"timestamp", "ch0", "ch1"});
  StructFields(result, 0) << scalar<std::uint64_t>(s.timestamp) << scalar(s.ch0) << scalar(s.ch1);
  return result;
}

mxArray* listNodesCommand(const Call& c) {
  std::vector<std::string> paths;
  // With a handle in front, each later argument moves up by one: the optional number is argument 3
  // here and argument 2 in the form with a path alone. In both forms 0 is passed along as its
  // fallback.
  if (c.handleForm()) {
    c.needs(3);
    const std::uint64_t handle = toHandle(c.arg(1));
    const std::string path = toPath(c.arg(2));
    c.server.listNodes(handle, path, c.optionalUint32(3, 0), paths);
  } else {
    const std::string path = toPath(c.arg(1));
    c.server.listNodes(path, c.optionalUint32(2, 0), paths);
  }
  return listResult(paths);
}

}  // namespace

const CommandTable& nodeCommands() {
  static const CommandTable table = {
      {"listNodes", listNodesCommand},
      {"getTimeBase", [](const Call& c) { return Interface(c.server.getTimeBase(toPath(c.arg(1)))).array(); }},
      {"getSample", [](const Call& c) { return sampleResult(c.server.getSample(toPath(c.arg(1)))); }},
      {"getDIO", [](const Call& c) { return dioResult(c.server.getDioSample(toPath(c.arg(1)))); }},
      {"getAuxInSample", [](const Call& c) { return auxInResult(c.server.getAuxInSample(toPath(c.arg(1)))); }},
      {"getDouble", [](const Call& c) { return Interface(c.server.getDouble(toPath(c.arg(1)))).array(); }},
      {"getInt",
       [](const Call& c) {
         // A double node's fraction is no integer: it is refused, not cut.
         const std::string path = toPath(c.arg(1));
         return Interface(wholeValue(path, c.server.getNumber(path, logcode::getInt))).array();
       }},
      {"getByte",
       [](const Call& c) {
         std::vector<std::uint8_t> bytes;
         c.server.getByte(toPath(c.arg(1)), bytes);
         // Built from the whole range, the string keeps its full length even when a zero byte lies
         // inside it; no bytes give an empty string.
         return detail::text(std::string(bytes.begin(), bytes.end()));
       }},
      {"setDouble",
       [](const Call& c) {
         // The dispatcher has only made sure of one argument after the command word, so the count
         // is checked before argument 2 is read.
         c.needs(3);
         const std::string path = toPath(c.arg(1));
         c.server.setDouble(path, toDouble(c.arg(2)));
         return none();
       }},
      {"syncSetDouble",
       [](const Call& c) {
         c.needs(3);
         const std::string path = toPath(c.arg(1));
         c.server.syncSetDouble(path, toDouble(c.arg(2)));
         return none();
       }},
      {"setInt",
       [](const Call& c) {
         c.needs(3);
         const std::string path = toPath(c.arg(1));
         c.server.setInt(path, toInt(c.arg(2)));
         return none();
       }},
      {"syncSetInt",
       [](const Call& c) {
         c.needs(3);
         const std::string path = toPath(c.arg(1));
         c.server.syncSetInt(path, toInt(c.arg(2)));
         return none();
       }},
      {"setByte",
       [](const Call& c) {
         c.needs(3);
         const std::string path = toPath(c.arg(1));
         const std::uint8_t* bytes = toByte(c.arg(2));
         // toByte returns a bare pointer, so the length is taken from the same array: a 1x5 row
         // gives 5.
         c.server.setByte(path, bytes, mxGetN(c.arg(2)));
         return none();
       }},
  };
  return table;
}

}  // namespace impl
}  // namespace matlab
}  // namespace norvex
