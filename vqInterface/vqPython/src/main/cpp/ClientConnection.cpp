// The connection of the Python vqDAQServer and the client's versions; the
// server's devices, the logs and real-time programs; single-precision bits.

#include "DAQServer.hpp"
#include "MethodTable.hpp"
#include "PythonArgs.hpp"
#include "PythonClient.hpp"
#include "VQLogSetup.hpp"
#include "VQLogger.hpp"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace py = pybind11;

namespace norvex {
namespace python {

namespace {

// The logger "norvex" of Python's logging, and whether records may still go
// there (not once the interpreter is on its way out).
py::object* pythonLogger = nullptr;
// Atomic because toPythonLogging reads it on whatever thread logs, before that thread holds the
// GIL, while startPythonLogging and the atexit hook write it.
std::atomic<bool> pythonLogging{false};

// Python's level of a severity of the process log.
int pythonLevel(int severity) {
  // The two scales order severities differently. Status is 6 for setDebugLevel, above fatal, yet
  // becomes 20 here, Python's INFO: after setDebugLevel(6) a status record passes the client's
  // filter but is still dropped by a Python logger set to WARNING (30). Trace becomes 5, below
  // Python's DEBUG. A severity that has no case also ends at 20.
  switch (severity) {
    case logging::trace: return 5;
    case logging::debug: return 10;
    case logging::warning: return 30;
    case logging::error: return 40;
    case logging::fatal: return 50;
    default: return 20;  // info, status
  }
}

void toPythonLogging(int severity, const std::string& message) {
  // Both tests come before the GIL is asked for, since a thread that asks for it while the
  // interpreter shuts down may hang or be ended. Records logged from then on are dropped.
  if (!pythonLogging.load() || !Py_IsInitialized()) return;
  // Taken outside the try block, so the GIL is still held while the handler below deals with the
  // Python error. A thread that already holds it may take it again.
  py::gil_scoped_acquire gil;
  // A handler's failure must not reach the thread that logged.
  try {
    // The message goes in without format arguments, and Python's logging applies % formatting only
    // when there are some: a text such as "50% done" arrives unchanged.
    pythonLogger->attr("log")(pythonLevel(severity), py::str(message));
  } catch (py::error_already_set& e) {
    // Hands the error to sys.unraisablehook and clears it, so no Python exception stays pending in
    // a thread that merely wanted to log.
    e.discard_as_unraisable("norvex logging");
  }
}

// The process log into Python's logging, once; ended before the interpreter
// goes (atexit), so that no thread calls into it afterwards.
void startPythonLogging() {
  // The pointer doubles as the mark that the start was done: a second setDebugLevel registers no
  // second atexit hook and only changes the severity.
  if (pythonLogger != nullptr) return;
  // Never freed: module threads may log until the end of the process.
  pythonLogger = new py::object(py::module_::import("logging").attr("getLogger")("norvex"));
  // Set after the pointer, because a thread that reads true here goes on to use pythonLogger
  // without testing it.
  pythonLogging = true;
  py::module_::import("atexit").attr("register")(py::cpp_function([] { pythonLogging = false; }));
  // Last, because from here on toPythonLogging can be called from any thread and needs the logger,
  // the flag and the exit hook in place.
  logging::initLogsTo(toPythonLogging);
}

// A row holds the Python name, the signature, the doc and a function that binds the method to the
// class. That function takes name and doc from its own row, so a rename is made in one place;
// __init__ takes only the doc, as py::init needs no name.
const Method kConnectionRows[] = {
    {"__init__", "(self, host: str = '127.0.0.1', port: int = 8004, level: int = 5) -> None",
     "Connects to the data server at host (a name or address) and port (0 to 65535) with the API level:\n"
     "5 (4) for the data server, 1 for the older server. Raises ConnectionError naming host:port when no\n"
     "server answers there.",
     [](py::class_<Client>& cls, const Method& row) {
       // The arguments come as plain handles, so the checks below word the errors instead of
       // pybind11's general message about incompatible arguments.
       cls.def(py::init([](py::handle host, py::handle port, py::handle level) {
                 const std::string h = toText(host);
                 // Tested before toInt, so that '8004' in quotes gets this message whatever toInt
                 // makes of a str.
                 if (isText(port)) throw py::type_error("The port must be an int, not a str.");
                 // Held in 64 bits until the range is checked: 73540 is 65536 + 8004, so its low
                 // 16 bits would name port 8004, and -1 would turn into 4294967295 as an unsigned
                 // 32-bit number.
                 const std::int64_t p = toInt(port);
                 // Cutting a port to its low 16 bits would connect somewhere else.
                 if (p < 0 || p > 65535) throw py::value_error("The port must be a number from 0 to 65535.");
                 const std::int64_t l = toInt(level);
                 // The cast to the enum below checks nothing, so this test alone keeps other
                 // numbers out of it.
                 if (l != 1 && l != 4 && l != 5) throw py::value_error("The API level must be 1, 4 or 5.");
                 return std::make_unique<Client>(h, static_cast<std::uint32_t>(p), static_cast<VQAPIVersion_enum>(l));
               }),
               py::arg("host") = "127.0.0.1", py::arg("port") = 8004, py::arg("level") = 5, row.doc);
     }},
    {"connect", "(self) -> None",
     "Connects again to the server of the constructor (after disconnect, or after the server closed the\n"
     "connection: the subscriptions of the old connection are gone; a stream subscribed again goes on where it\n"
     "stood, the samples lost meanwhile NaN rows of its next poll).",
     [](py::class_<Client>& cls, const Method& row) {
       cls.def(
           row.name, [](Client& c) { c.connect(); }, row.doc);
     }},
    {"connected", "(self) -> bool",
     "Whether the connection is up: False after disconnect or once the server dropped the connection (until\n"
     "connect), and within 2 s while the server does not answer (stopped); as vqDAQ('connected') in MATLAB.",
     [](py::class_<Client>& cls, const Method& row) {
       cls.def(
           row.name, [](Client& c) { return c.connected(); }, row.doc);
       // What repr shows without asking the server.
       cls.def("_connection_lost", [](const Client& c) { return c.connectionLost(); });
     }},
    {"disconnect", "(self) -> None",
     "Stops the modules and closes the connection; a later call raises ConnectionError.",
     [](py::class_<Client>& cls, const Method& row) {
       cls.def(
           row.name,
           [](Client& c) {
             // A connection the server ended leaves its streams' ends first,
             // as a failed call would have: the program's next client goes on.
             c.seeUnmetEnd();
             c.run([](vqDAQServer& s) { s.disconnect(); });
           },
           row.doc);
     }},
    {"getConnectionAPILevel", "(self) -> int", "The API level the connection speaks (1, 4 or 5).",
     [](py::class_<Client>& cls, const Method& row) {
       // Cast to int, so that Python gets a plain number and the enum needs no registration with
       // pybind11.
       cls.def(
           row.name, [](Client& c) { return int(c.run([](vqDAQServer& s) { return s.getConnectionAPILevel(); })); },
           row.doc);
     }},
    {"version", "() -> str", "The client's version text ('15.01').",
     [](py::class_<Client>& cls, const Method& row) { cls.def_static(row.name, &vqDAQServer::version, row.doc); }},
    {"revision", "() -> int", "The client's revision number.",
     [](py::class_<Client>& cls, const Method& row) { cls.def_static(row.name, &vqDAQServer::revision, row.doc); }},
};

const Method kDeviceRows[] = {
    {"connectDevice", "(self, device: str, interface: str, parameters: str = '') -> None",
     "Connects the device (a serial, 'dev0') the server sees over interface ('1GbE', 'USB', 'PCIe').",
     [](py::class_<Client>& cls, const Method& row) {
       cls.def(
           row.name,
           [](Client& c, py::handle d, py::handle i, py::handle p) {
             // All three are converted before run, so a wrong argument raises before the server is
             // asked for anything, and the lambda works on C++ values alone. The other rows with
             // arguments keep this order too.
             const std::string device = toText(d), deviceInterface = toText(i), parameters = toText(p);
             c.run([&](vqDAQServer& s) { s.connectDevice(device, deviceInterface, parameters); });
           },
           py::arg("device"), py::arg("interface"), py::arg("parameters") = "", row.doc);
     }},
    {"disconnectDevice", "(self, device: str) -> None", "Disconnects the device (a serial, 'dev0') from the server.",
     [](py::class_<Client>& cls, const Method& row) {
       cls.def(
           row.name,
           [](Client& c, py::handle d) {
             const std::string device = toText(d);
             c.run([&](vqDAQServer& s) { s.disconnectDevice(device); });
           },
           py::arg("device"), row.doc);
     }},
    {"logOn", "(self, mask: int, file: str, syntax: int = 0) -> None",
     "Writes the calls whose bits mask holds (0xFFFFFFFF: all) into file, in syntax 0 (telnet), 1 (MATLAB) or\n"
     "2 (Python: a script that replays the session against the same server).",
     [](py::class_<Client>& cls, const Method& row) {
       cls.def(
           row.name,
           [](Client& c, py::handle m, py::handle f, py::handle y) {
             // Unsigned, because the mask for all calls, 0xFFFFFFFF (4294967295), is beyond the
             // largest signed 32-bit number, 2147483647.
             const std::uint32_t mask = toUint32(m), syntax = toUint32(y);
             const std::string file = toText(f);
             c.run([&](vqDAQServer& s) { s.logOn(mask, file, syntax); });
           },
           py::arg("mask"), py::arg("file"), py::arg("syntax") = 0, row.doc);
     }},
    {"logOff", "(self) -> None", "Ends the command log and closes its file.",
     [](py::class_<Client>& cls, const Method& row) {
       cls.def(
           row.name, [](Client& c) { c.run([](vqDAQServer& s) { s.logOff(); }); }, row.doc);
     }},
    {"programRT", "(self, device: str, file: str) -> None",
     "Writes the program image in file (a .mem file) into the real-time processor of device.",
     [](py::class_<Client>& cls, const Method& row) {
       cls.def(
           row.name,
           [](Client& c, py::handle d, py::handle f) {
             const std::string device = toText(d), file = toText(f);
             c.run([&](vqDAQServer& s) { s.programRT(device, file); });
           },
           py::arg("device"), py::arg("file"), row.doc);
     }},
    {"setDebugLevel", "(self, level: int) -> None",
     "setDebugLevel(level): records of the client at severity level (0 trace, 1 info, 2 debug, 3 warning,\n"
     "4 error, 5 fatal, 6 status) and above go to Python's logging, logger 'norvex'; nothing is printed.",
     [](py::class_<Client>& cls, const Method& row) {
       cls.def(
           row.name,
           [](Client&, py::handle l) {
             // Converted first, so a bad argument raises before logging is redirected. The client
             // itself is not used: the redirection and the severity belong to the process and
             // apply to all its clients.
             const std::int64_t level = toInt(l);
             startPythonLogging();
             // Clamped in 64 bits before the narrowing: 9 becomes 6 and -3 becomes 0, while
             // 4294967296, which a cast to int would first turn into 0 (trace), correctly becomes
             // 6.
             logging::setSeverity(static_cast<int>(std::clamp<std::int64_t>(level, 0, 6)));
           },
           py::arg("level"), row.doc);
     }},
    {"writeDebugLog", "(self, severity: int, message: str) -> None",
     "Writes message to the client's log at severity (0 to 6, as setDebugLevel counts).",
     [](py::class_<Client>& cls, const Method& row) {
       cls.def(
           row.name,
           [](Client& c, py::handle l, py::handle t) {
             const std::int64_t severity = toInt(l);
             const std::string text = toText(t);
             // The text reaches Python's logging only after some setDebugLevel call has installed
             // toPythonLogging.
             c.run([&](vqDAQServer& s) { s.writeDebugLog(severity, text); });
           },
           py::arg("severity"), py::arg("message"), row.doc);
     }},
};

const Method kBitsRows[] = {
    {"UINT32toFLOAT", "(bits: int) -> float", "The single-precision float whose 32 bits are bits.",
     [](py::class_<Client>& cls, const Method& row) {
       // Static, as the conversion needs no connection: it can be called on the class itself.
       cls.def_static(
           row.name,
           [](py::handle b) {
             const std::uint32_t bits = toUint32(b);
             float value;
             // Copying the bytes is the defined way to read the same 32 bits as another type; a
             // pointer cast would break the aliasing rules. 0x3F800000 gives 1.0.
             std::memcpy(&value, &bits, sizeof value);
             // Each single-precision number widens to double exactly, so FLOATtoUINT32 of the
             // result returns the same bits; for a NaN the bits may differ.
             return double(value);
           },
           py::arg("bits"), row.doc);
     }},
    {"FLOATtoUINT32", "(value: float) -> int", "The 32 bits of value as a single-precision float (rounded to nearest).",
     [](py::class_<Client>& cls, const Method& row) {
       cls.def_static(
           row.name,
           [](py::handle v) {
             // Rounds to nearest, ties to even (the default rounding).
             const float single = static_cast<float>(toDouble(v));
             std::uint32_t bits;
             // For 0.1 the nearest single is 0.10000000149011612, and its bits are 0x3DCCCCCD, or
             // 1036831949.
             std::memcpy(&bits, &single, sizeof bits);
             // Unsigned, so the sign bit does not make the Python int negative: -1.0 gives
             // 0xBF800000, or 3212836864.
             return bits;
           },
           py::arg("value"), row.doc);
     }},
};

}  // namespace

// The tables have static storage, so whatever the group keeps of their rows stays valid. They are
// passed without a count: a new row needs no change here.
MethodGroup connectionMethods() { return methodGroup("Connection and versions", kConnectionRows); }
MethodGroup deviceMethods() { return methodGroup("Devices, logs, real-time programs", kDeviceRows); }
MethodGroup bitsMethods() { return methodGroup("Single-precision bits", kBitsRows); }

}  // namespace python
}  // namespace norvex
