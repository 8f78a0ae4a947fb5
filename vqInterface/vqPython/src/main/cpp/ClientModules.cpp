// The measurement modules of the Python vqDAQServer: their creators and the
// commands that take a module's handle (the Python layer's vqModule calls
// them with its own).

#include "DAQServer.hpp"
#include "MethodTable.hpp"
#include "PythonArgs.hpp"
#include "PythonClient.hpp"
#include "PythonResults.hpp"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

namespace py = pybind11;

namespace norvex {
namespace python {

namespace {

// The Python type of value chooses among the overloads of set for text, 64-bit integer and double.
// The type of the local variable captured in each branch makes that choice, so changing int64_t to
// double there would silently call another overload.
void moduleSet(Client& c, py::handle handleArg, py::handle pathArg, py::handle value) {
  // Handle and path are converted before value is looked at, so an error in either is raised first
  // and nothing has been sent.
  const std::uint64_t handle = toHandle(handleArg);
  const std::string path = toPath(pathArg);
  // The tests run from narrow to wide and must keep this order: Python's bool is a subclass of
  // int, and an int also passes PyNumber_Check. Asked in reverse, True and 5 would both be sent as
  // doubles.
  if (isText(value)) {
    const std::string text = toText(value);
    c.run([&](vqDAQServer& s) { s.set(handle, path, text); });
  } else if (PyBool_Check(value.ptr())) {
    // A module's switches take True and False as 1 and 0.
    const std::int64_t number = PyObject_IsTrue(value.ptr());
    // For a bool PyObject_IsTrue gives exactly 1 or 0; its error value -1 cannot occur here.
    c.run([&](vqDAQServer& s) { s.set(handle, path, number); });
  } else if (isInteger(value)) {
    // Kept an integer all the way, since a double holds whole numbers exactly only up to 2^53:
    // 9007199254740993 would arrive as 9007199254740992.
    const std::int64_t number = toInt(value);
    c.run([&](vqDAQServer& s) { s.set(handle, path, number); });
  } else if (PyFloat_Check(value.ptr()) || PyNumber_Check(value.ptr())) {
    // A module parameter may take NaN (an advisor's rate: the highest).
    const double number = toDouble(value);
    c.run([&](vqDAQServer& s) { s.set(handle, path, number); });
  } else {
    // None or a list ends here, and the message names the type: "not NoneType." The module has not
    // been touched by then.
    throw py::type_error(std::string("A module parameter takes a float, an int or a str, not ") +
                         Py_TYPE(value.ptr())->tp_name + ".");
  }
}

// A handle command without result: operation on the handle.
template <typename Operation>
void byHandle(py::class_<Client>& cls, const Method& row, Operation operation) {
  // The returned value of operation passes through unchanged, and returning a void call is valid
  // C++. One template thus serves execute and clear, which give None, as well as stopped, finished
  // and progress, which give a value.
  cls.def(
      row.name,
      [operation](Client& c, py::handle h) {
        // The lambda around this captures operation by value, because the bound function lives on
        // long after byHandle has returned.
        const std::uint64_t handle = toHandle(h);
        // Capturing by reference is enough here: run calls the lambda and hands back its result
        // before handle goes out of scope.
        return c.run([&](vqDAQServer& s) { return operation(s, handle); });
      },
      py::arg("handle"), row.doc);
}

// A module creator taking a time-out in ms (or, for deviceSettings, a number).
template <typename Operation>
void creator(py::class_<Client>& cls, const Method& row, Operation operation) {
  // The Python name of the argument is timeout for each creator, deviceSettings included, so a
  // caller's timeout=... works with all of them. The default of 1000 is repeated in the rows'
  // signature texts and must be changed there too.
  cls.def(
      row.name,
      [operation](Client& c, py::handle t) {
        // Only converted here, without a range check like the one poll and pollEvent make; the
        // number goes to the creating call as it is.
        const std::int64_t timeout = toInt(t);
        return c.run([&](vqDAQServer& s) { return operation(s, timeout); });
      },
      py::arg("timeout") = 1000, row.doc);
}

// The creators return a handle; the Python layer makes a vqModule of it.
const Method kRows[] = {
    {"sweep", "(self, timeout: int = 1000) -> vqModule", "A sweeper (timeout in ms for its polls); returns a vqModule.",
     [](py::class_<Client>& cls, const Method& row) {
       creator(cls, row, [](vqDAQServer& s, std::int64_t t) { return s.sweep(t); });
     }},
    {"zoomFFT", "(self, timeout: int = 1000) -> vqModule",
     "A zoom FFT (timeout in ms for its polls); returns a vqModule.",
     [](py::class_<Client>& cls, const Method& row) {
       creator(cls, row, [](vqDAQServer& s, std::int64_t t) { return s.zoomFFT(t); });
     }},
    {"pllAdvisor", "(self, timeout: int = 1000) -> vqAdvisor",
     "A PLL advisor (timeout in ms, not used); returns a vqAdvisor. Its pllAdvisor/pmfreq, the frequency of\n"
     "the phase margin, is in Hz. execute() alone starts no calculation: set pllAdvisor/calculate to 1 after\n"
     "it, and progress and finished report the end (they warn while nothing was asked). Until then a change\n"
     "of p, i, d, rate or demodbw makes it write back its own values, targetbw (10000 Hz at first) among them.",
     [](py::class_<Client>& cls, const Method& row) {
       creator(cls, row, [](vqDAQServer& s, std::int64_t t) { return s.pllAdvisor(t); });
     }},
    {"pidAdvisor", "(self, timeout: int = 1000) -> vqAdvisor",
     "A PID advisor (timeout in ms, not used); returns a vqAdvisor. Its pidAdvisor/pmfreq, the frequency of\n"
     "the phase margin, is in rad/s. execute() alone starts no calculation: set pidAdvisor/calculate (or\n"
     "pidAdvisor/tune) to 1 after it, and progress and finished report the end (they warn while nothing was\n"
     "asked).",
     [](py::class_<Client>& cls, const Method& row) {
       creator(cls, row, [](vqDAQServer& s, std::int64_t t) { return s.pidAdvisor(t); });
     }},
    {"deviceSettings", "(self, timeout: int = 1000) -> vqModule",
     "A device settings module (a number, not used); returns a vqModule. Without a path of its own it\n"
     "saves into the user's settings folder, made at the first save.",
     [](py::class_<Client>& cls, const Method& row) {
       creator(cls, row, [](vqDAQServer& s, std::int64_t n) { return s.deviceSettings(n); });
     }},
    {"record", "(self, buffersize: float, timeout: int, flags: int = 1) -> vqModule",
     "A recorder: buffersize in s (the history it keeps), timeout in ms for its polls, flags 1 fill holes;\n"
     "returns a vqModule. progress counts the triggers taken against trigger/0/count; a window is\n"
     "readable once its duration has been recorded.",
     [](py::class_<Client>& cls, const Method& row) {
       // Bound on its own, since creator passes a single number. Buffersize and timeout have no
       // default here, unlike the timeout of the other creators.
       cls.def(
           row.name,
           [](Client& c, py::handle b, py::handle t, py::handle f) {
             // A double, because the history is given in seconds and may be a fraction, while
             // timeout counts whole milliseconds.
             const double bufferSize = toDouble(b);
             const std::int64_t timeout = toInt(t);
             const std::uint32_t flags = toUint32(f);
             // The py::arg names below belong to the parameters by position. Whoever reorders b, t
             // and f must reorder the names with them, or keyword calls would fill the wrong
             // parameter.
             return c.run([&](vqDAQServer& s) { return s.record(bufferSize, timeout, flags); });
           },
           py::arg("buffersize"), py::arg("timeout"), py::arg("flags") = 1, row.doc);
     }},
    {"execute", "(self, handle: Handle) -> None", "Starts the module's measurement (a sweep, a recording, an advice).",
     [](py::class_<Client>& cls, const Method& row) {
       // Like the rows after it, this wraps the member call in a lambda and so fixes its signature
       // to one handle; a plain member pointer would be ambiguous if the method had overloads.
       byHandle(cls, row, [](vqDAQServer& s, std::uint64_t h) { s.execute(h); });
     }},
    {"start", "(self, handle: Handle) -> None", "Starts the module's thread without a measurement.",
     [](py::class_<Client>& cls, const Method& row) {
       byHandle(cls, row, [](vqDAQServer& s, std::uint64_t h) { s.start(h); });
     }},
    {"stop", "(self, handle: Handle) -> None", "Stops the module's thread.",
     [](py::class_<Client>& cls, const Method& row) {
       byHandle(cls, row, [](vqDAQServer& s, std::uint64_t h) { s.stop(h); });
     }},
    {"stopped", "(self, handle: Handle) -> bool", "True when the module's thread has ended.",
     [](py::class_<Client>& cls, const Method& row) {
       byHandle(cls, row, [](vqDAQServer& s, std::uint64_t h) { return s.stopped(h); });
     }},
    {"trigger", "(self, handle: Handle) -> None",
     "Triggers the module once (a recorder takes a trigger at the newest sample).",
     [](py::class_<Client>& cls, const Method& row) {
       byHandle(cls, row, [](vqDAQServer& s, std::uint64_t h) { s.trigger(h); });
     }},
    {"finish", "(self, handle: Handle) -> None", "Ends the module's measurement; returns once it has ended.",
     [](py::class_<Client>& cls, const Method& row) {
       byHandle(cls, row, [](vqDAQServer& s, std::uint64_t h) { s.finish(h); });
     }},
    {"finished", "(self, handle: Handle) -> bool",
     "True when the module's measurement has ended. A running module keeps running when the Python loop\n"
     "waiting for it is interrupted (Ctrl-C): finish or clear ends it.",
     [](py::class_<Client>& cls, const Method& row) {
       byHandle(cls, row, [](vqDAQServer& s, std::uint64_t h) { return s.finished(h); });
     }},
    {"progress", "(self, handle: Handle) -> float", "The module's progress, from 0 to 1.",
     [](py::class_<Client>& cls, const Method& row) {
       byHandle(cls, row, [](vqDAQServer& s, std::uint64_t h) { return s.progress(h); });
     }},
    {"clear", "(self, handle: Handle) -> None", "Stops the module and gives its handle up.",
     [](py::class_<Client>& cls, const Method& row) {
       byHandle(cls, row, [](vqDAQServer& s, std::uint64_t h) { s.clear(h); });
     }},
    {"read", "(self, handle: Handle) -> Tree",
     "The module's new results as nested dicts; each result is handed over once.",
     [](py::class_<Client>& cls, const Method& row) {
       // Not made with byHandle, because the results come back through a tree that the call fills
       // and that must then be turned into Python objects.
       cls.def(
           row.name,
           [](Client& c, py::handle h) {
             const std::uint64_t handle = toHandle(h);
             // A new tree for each call, so the dict holds only what this read delivered and
             // nothing of an earlier one.
             DAQNodeTree tree;
             c.run([&](vqDAQServer& s) { s.read(handle, tree); });
             // Built after run has returned: Python objects are made only here, from a tree that
             // no server call is filling any more.
             return treeResult(tree);
           },
           py::arg("handle"), row.doc);
     }},
    {"save", "(self, handle: Handle, filename: str) -> None",
     "Saves the module's results into filename (a plain name, in its save folder).",
     [](py::class_<Client>& cls, const Method& row) {
       cls.def(
           row.name,
           [](Client& c, py::handle h, py::handle f) {
             const std::uint64_t handle = toHandle(h);
             // Read with toText and not with toPath, as the name is that of a file and no node
             // path.
             const std::string name = toText(f);
             c.run([&](vqDAQServer& s) { s.save(handle, name); });
           },
           py::arg("handle"), py::arg("filename"), row.doc);
     }},
    {"set", "(self, handle: Handle, path: str, value: Union[float, int, str]) -> None",
     "Sets the module parameter path (such as 'sweep/start') to value: a float, an int (a bool as 0 or 1)\n"
     "or a str.",
     [](py::class_<Client>& cls, const Method& row) {
       // The value stays an unconverted handle up to moduleSet, which needs its Python type. A
       // typed C++ parameter would have converted it already, and 5 and 5.0 could no longer be
       // told apart.
       cls.def(
           row.name, [](Client& c, py::handle h, py::handle p, py::handle v) { moduleSet(c, h, p, v); },
           py::arg("handle"), py::arg("path"), py::arg("value"), row.doc);
     }},
};

}  // namespace

// kRows lies in an unnamed namespace, so the table of the same name in ClientListing.cpp does not
// clash with it; this function is the way to it from outside.
MethodGroup moduleMethods() { return methodGroup("Modules", kRows); }

}  // namespace python
}  // namespace norvex
