/*
 * Serves the commands that concern the connection as a whole rather than one node or module:
 * logging, device connects, syncs, versions and number conversions. They sit in two tables because
 * the dispatcher treats them differently. It searches the bare table first, before it asks for a
 * second argument, and merges the other with the node, module and poll tables, which it searches
 * only when an argument follows the command word.
 */
#include "SessionCommands.hpp"

#include "MatlabBuild.hpp"
#include "MatlabInterface.hpp"

#include <cstdint>
#include <string>

namespace norvex {
namespace matlab {
namespace impl {

const CommandTable& bareCommands() {
  // The dispatcher compares an iterator from one call of this function with end() from another,
  // which is valid only because both calls return the same static table. The handlers read no
  // arguments, so extra ones are ignored: vqDAQ('sync', 5) runs as vqDAQ('sync') does.
  static const CommandTable table = {
      {"logOff",
       [](const Call& c) {
         c.server.logOff();
         return none();
       }},
      {"getConnectionAPILevel",
       [](const Call& c) { return Interface(std::uint64_t(c.server.getConnectionAPILevel())).array(); }},
      {"update",
       [](const Call& c) {
         c.server.update();
         return none();
       }},
      // What was received before them is dropped, and the streams' ends
      // with it (vqDAQServer::whenReceivedDropped): the streams start anew.
      {"flush",
       [](const Call& c) {
         c.server.flush();
         return none();
       }},
      {"sync",
       [](const Call& c) {
         c.server.sync();
         return none();
       }},
      {"version", [](const Call&) { return detail::text(vqDAQServer::version()); }},
      {"revision", [](const Call&) { return Interface(std::int64_t(vqDAQServer::revision())).array(); }},
  };
  return table;
}

const CommandTable& sessionCommands() {
  static const CommandTable table = {
      {"setDebugLevel",
       [](const Call& c) {
         c.server.setDebugLevel(toInt(c.arg(1)));
         return none();
       }},
      {"writeDebugLog",
       [](const Call& c) {
         c.needs(3);
         // Converted in its own statement, the severity is checked before the text, whichever
         // order the compiler evaluates call arguments in.
         const std::int64_t severity = toInt(c.arg(1));
         c.server.writeDebugLog(severity, toString(c.arg(2), 1000));
         return none();
       }},
      {"echoDevice",
       [](const Call& c) {
         // As a sync, it drops what was received before it.
         c.server.echoDevice(toPath(c.arg(1)));
         return none();
       }},
      {"connectDevice",
       [](const Call& c) {
         c.needs(3);
         const std::string device = toString(c.arg(1), 65535);
         const std::string deviceInterface = toString(c.arg(2), 65535);
         // The parameters may be left out, so has(3) is asked before argument 3 is read; an empty
         // string then takes their place.
         const std::string parameters = c.has(3) ? toString(c.arg(3), 65535) : std::string();
         c.server.connectDevice(device, deviceInterface, parameters);
         return none();
       }},
      {"disconnectDevice",
       [](const Call& c) {
         c.server.disconnectDevice(toString(c.arg(1), 65535));
         return none();
       }},
      {"logOn",
       [](const Call& c) {
         c.needs(3);
         const std::uint32_t mask = toUint32(c.arg(1));
         const std::string file = toString(c.arg(2), 256);
         c.server.logOn(mask, file, c.optionalUint32(3, 0));
         return none();
       }},
      {"programRT",
       [](const Call& c) {
         // The count includes the command word: the device and the second string must both be
         // there.
         c.needs(3);
         const std::string device = toString(c.arg(1), 256);
         c.server.programRT(device, toString(c.arg(2), 256));
         return none();
       }},
      {"UINT32toFLOAT", [](const Call& c) { return Interface(uint32ToFloat(toUint32(c.arg(1)))).array(); }},
      {"FLOATtoUINT32", [](const Call& c) { return Interface(floatToUint32(toDouble(c.arg(1)))).array(); }},
  };
  return table;
}

}  // namespace impl
}  // namespace matlab
}  // namespace norvex
