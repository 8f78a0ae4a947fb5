/*
 * Turns MATLAB calls on modules into calls on the data server object, and what comes back into
 * mxArrays. The dispatcher looks a command word up in the table and runs its handler, which
 * converts the arguments, calls `c.server` and returns an array, or none() where there is nothing
 * to hand back. The commands that make a module return its handle; the others take that handle as
 * their first argument, except for "get", which also has a form with a path alone.
 */
#include "ModuleCommands.hpp"

#include "MatlabInterface.hpp"

#include <cstdint>
#include <string>

namespace norvex {
namespace matlab {
namespace impl {

namespace {

mxArray* setCommand(const Call& c) {
  // A handle with nothing to set is accepted and does nothing, while a handle and path without a
  // value (three arguments, the command word counted) is an error.
  if (c.nrhs == 2) return none();
  if (c.nrhs != 4) fail("Illegal number of arguments.");
  const std::uint64_t handle = toHandle(c.arg(1));
  const std::string path = toPath(c.arg(2));
  const mxArray* value = c.arg(3);
  // The value's MATLAB class picks the overload: 5 arrives as a double and int64(5) as an integer,
  // while int32(5), single(5) and true are refused.
  switch (mxGetClassID(value)) {
    case mxDOUBLE_CLASS: c.server.set(handle, path, toDouble(value)); break;
    case mxINT64_CLASS: c.server.set(handle, path, toInt(value)); break;
    case mxCHAR_CLASS: c.server.set(handle, path, toString(value, 1000)); break;
    default: fail("Not supported data type for set command.");
  }
  return none();
}

mxArray* getCommand(const Call& c) {
  // The tree is local because run() may call the handler a second time after a reconnect, which
  // then starts from an empty one.
  DAQNodeTree tree;
  if (c.handleForm()) {
    c.needs(3);
    const std::uint64_t handle = toHandle(c.arg(1));
    c.server.get(handle, toPath(c.arg(2)), tree);
  } else {
    c.server.get(toPath(c.arg(1)), tree, 8);
  }
  return treeResult(tree);
}

mxArray* handleResult(std::uint64_t handle) { return Interface(handle).array(); }

}  // namespace

const CommandTable& moduleCommands() {
  static const CommandTable table = {
      {"execute",
       [](const Call& c) {
         c.server.execute(toHandle(c.arg(1)));
         return none();
       }},
      {"trigger",
       [](const Call& c) {
         c.server.trigger(toHandle(c.arg(1)));
         return none();
       }},
      {"finish",
       [](const Call& c) {
         c.server.finish(toHandle(c.arg(1)));
         return none();
       }},
      {"progress", [](const Call& c) { return Interface(c.server.progress(toHandle(c.arg(1)))).array(); }},
      {"read",
       [](const Call& c) {
         DAQNodeTree tree;
         c.server.read(toHandle(c.arg(1)), tree);
         return treeResult(tree);
       }},
      {"finished", [](const Call& c) { return mxCreateLogicalScalar(c.server.finished(toHandle(c.arg(1)))); }},
      {"clear",
       [](const Call& c) {
         c.server.clear(toHandle(c.arg(1)));
         return none();
       }},
      {"save",
       [](const Call& c) {
         c.needs(3);
         const std::uint64_t handle = toHandle(c.arg(1));
         c.server.save(handle, toPath(c.arg(2)));
         return none();
       }},
      {"get", getCommand},
      {"set", setCommand},
      {"record",
       [](const Call& c) {
         c.needs(3);
         // C++ leaves the order in which a call's arguments are evaluated open; converting in
         // separate statements means that a bad duration is reported before a bad timeout.
         const double duration = toDouble(c.arg(1));
         const std::int64_t timeout = toInt(c.arg(2));
         return handleResult(c.server.record(duration, timeout, c.optionalUint32(3, 1)));
       }},
      {"sweep", [](const Call& c) { return handleResult(c.server.sweep(toInt(c.arg(1)))); }},
      {"zoomFFT", [](const Call& c) { return handleResult(c.server.zoomFFT(toInt(c.arg(1)))); }},
      {"pllAdvisor", [](const Call& c) { return handleResult(c.server.pllAdvisor(toInt(c.arg(1)))); }},
      {"pidAdvisor", [](const Call& c) { return handleResult(c.server.pidAdvisor(toInt(c.arg(1)))); }},
      {"deviceSettings", [](const Call& c) { return handleResult(c.server.deviceSettings(toInt(c.arg(1)))); }},
  };
  return table;
}

}  // namespace impl
}  // namespace matlab
}  // namespace norvex
