// Values of the Python vqDAQServer: setting and reading one node in its own
// type, the newest sample of a streamed node, and the settings below a path.

#include "DAQConnection.hpp"
#include "DAQServer.hpp"
#include "LogCommand.hpp"
#include "MethodTable.hpp"
#include "PythonArgs.hpp"
#include "PythonClient.hpp"
#include "PythonResults.hpp"
#include "VQAPIException.hpp"
#include "VQException.hpp"

#include <pybind11/pybind11.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace py = pybind11;

namespace norvex {
namespace python {

namespace {

// A set command: operation on path and converted value.
template <typename Convert, typename Operation>
void setter(py::class_<Client>& cls, const Method& row, Convert convert, Operation operation) {
  // The closure holds convert and operation by value, so it stays usable after setter returns.
  // What operation returns becomes the Python result: setDouble returns nothing and gives None,
  // syncSetDouble gives the value the device holds.
  cls.def(
      row.name,
      [convert, operation](Client& c, py::handle p, py::handle v) {
        // Both arguments are converted before onPath is called, so a wrong path or value raises
        // without a set command being sent. With both wrong, the path's error is the one raised.
        const std::string path = toPath(p);
        const auto value = convert(v);
        return onPath(c, path, [&](vqDAQServer& s) { return operation(s, path, value); });
      },
      py::arg("path"), py::arg("value"), row.doc);
}

// The kind of the first argument picks the form: a str is a path on the server, anything else is
// taken as a module handle that a path must follow. Arguments beyond those a form uses are
// ignored.
py::object get(Client& c, const py::args& args) {
  // This must come first, since args[0] is read next.
  needs(args, 1);
  DAQNodeTree tree;
  if (isText(args[0])) {
    const std::string path = toPath(args[0]);
    // Settings only: a streamed node is never answered to a single get.
    onPath(c, path, [&](vqDAQServer& s) { s.get(path, tree, 8); });
  } else {
    // A lone argument that is no str, such as get(5), ends here with a TypeError before args[1] is
    // read.
    needs(args, 2);
    const std::uint64_t handle = toHandle(args[0]);
    const std::string path = toPath(args[1]);
    c.run([&](vqDAQServer& s) { s.get(handle, path, tree); });
  }
  return treeResult(tree, true);
}

// The bytes of a byte or text node; `otherType` makes the error of a node
// of another type.
template <typename OtherType>
void byteValue(vqDAQServer& s, const std::string& path, std::vector<std::uint8_t>& bytes, OtherType otherType) {
  // Only a type mismatch is turned into the caller's error; a lost connection or an unknown path
  // goes on as it was thrown. The factory otherType runs after the failed read alone, so its
  // message may cost another server read, as in getByte.
  try {
    s.getByte(path, bytes);
  } catch (const VQException& e) {
    if (apiResultCode(e) != VQ_RESULT_TYPE_MISMATCH) throw;
    throw otherType();
  }
}

// A text node's bytes as a str (its trailing NULs left out); bytes that are
// no UTF-8 stay bytes.
py::object textOrBytes(const std::vector<std::uint8_t>& bytes) {
  // Only NULs at the end are dropped: the bytes 'a', 0, 'b', 0, 0 give length 3, with the inner
  // NUL kept. An empty value, or one of NULs alone, gives an empty str.
  std::size_t length = bytes.size();
  while (length > 0 && bytes[length - 1] == 0) --length;
  const char* data = reinterpret_cast<const char*>(bytes.data());
  PyObject* text = PyUnicode_DecodeUTF8(data, static_cast<Py_ssize_t>(length), "strict");
  // The decoder returned a new reference; stealing it hands over that count, where borrowing would
  // leak the str.
  if (text != nullptr) return py::reinterpret_steal<py::object>(text);
  // The failed decode left a UnicodeDecodeError pending, which must not stay set when a normal
  // result is returned.
  PyErr_Clear();
  // The full size is used here, not length: in binary data the zeros at the end are part of the
  // value.
  return py::bytes(data, bytes.size());
}

// A number node in its own type; a node of another type is a TypeError.
DAQConnection::Number number(vqDAQServer& s, const std::string& path, std::uint32_t logCode) {
  // getDouble and getInt share this read and pass their own log codes. The caller then converts
  // from the type the node really has, so an integer is not rounded through a double on the way.
  try {
    return s.getNumber(path, logCode);
  } catch (const VQException& e) {
    if (apiResultCode(e) != VQ_RESULT_TYPE_MISMATCH) throw;
    throw py::type_error(path + " is no number node: get_value or getByte reads it.");
  }
}

// A number node's value as a double, exactly: an integer beyond 2^53 has
// no double of its own.
double asDouble(const std::string& path, const DAQConnection::Number& n) {
  // A double node's value passes unchanged, NaN and infinities included.
  if (!n.integer) return n.real;
  // The integers from -2^53 to 2^53 each have a double of their own. Past that, 9007199254740993
  // would turn into 9007199254740992 unnoticed.
  constexpr std::int64_t exact = std::int64_t(1) << 53;
  // The test goes by range, not by value: 2^53 itself passes, while 2^53 + 2 is refused although a
  // double could hold it.
  if (n.whole > exact || n.whole < -exact) {
    throw py::type_error(path + " is an integer node holding " + std::to_string(n.whole) +
                         ", which a float cannot hold exactly: use getInt.");
  }
  return static_cast<double>(n.whole);
}

// A number node's value as an integer: a double node's only when it is a
// whole number that fits.
std::int64_t asInt(const std::string& path, const DAQConnection::Number& n) {
  // wholeValue refuses with a VQAPIException. It becomes a TypeError with the same text, so getInt
  // fails on an unfitting value the same way as on a node that holds no number.
  try {
    return wholeValue(path, n);
  } catch (const VQAPIException& e) {
    throw py::type_error(e.what());
  }
}

// bindMethods calls a row's binder with the class and the row, then puts a text signature made
// from the stub before the docstring. The parameter names in a stub must therefore match those in
// py::arg, and a second row of the same name makes it throw. Several forms, split by newlines as
// in get, become overloads in the stub file and plain *args in the signature.
const Method kRows[] = {
    {"setDouble", "(self, path: str, value: Number) -> None",
     "Sets the double node at path to value (a float or int, in the node's unit); returns at once.",
     [](py::class_<Client>& cls, const Method& row) {
       setter(cls, row, toDouble, [](vqDAQServer& s, const std::string& p, double v) { s.setDouble(p, v); });
     }},
    {"setInt", "(self, path: str, value: int) -> None",
     "Sets the integer node at path to value, an int (a float only when it is a whole number; a bool\n"
     "raises TypeError); returns at once.",
     [](py::class_<Client>& cls, const Method& row) {
       setter(cls, row, toInt, [](vqDAQServer& s, const std::string& p, std::int64_t v) { s.setInt(p, v); });
     }},
    {"setByte", "(self, path: str, value: Union[bytes, bytearray, memoryview, str]) -> None",
     "Sets the byte or text node at path to value: bytes, a buffer of bytes, or a str of characters below\n"
     "256 (at most 65536 bytes).",
     [](py::class_<Client>& cls, const Method& row) {
       // The pointer and size refer to the vector setter holds, which lives until onPath returns.
       setter(cls, row, toBytes, [](vqDAQServer& s, const std::string& p, const std::vector<std::uint8_t>& v) {
         s.setByte(p, v.data(), v.size());
       });
     }},
    {"syncSetDouble", "(self, path: str, value: Number) -> float",
     "Sets the double node at path to value and returns once the device took it, with the value the device\n"
     "then holds: a device that limits or rounds the value (a time constant, a rate) returns its own.",
     [](py::class_<Client>& cls, const Method& row) {
       setter(cls, row, toDouble, [](vqDAQServer& s, const std::string& p, double v) { return s.syncSetDouble(p, v); });
     }},
    {"syncSetInt", "(self, path: str, value: int) -> int",
     "Sets the integer node at path to value (an int, as setInt takes it) and returns once the device took\n"
     "it, with the value the device then holds (a value out of range comes back clamped).",
     [](py::class_<Client>& cls, const Method& row) {
       setter(cls, row, toInt, [](vqDAQServer& s, const std::string& p, std::int64_t v) { return s.syncSetInt(p, v); });
     }},
    {"getDouble", "(self, path: str) -> float",
     "getDouble(path) -> float: the value of a number node. An integer node's value comes exactly or raises\n"
     "TypeError (beyond 2^53).",
     [](py::class_<Client>& cls, const Method& row) {
       // The type check and the conversion both run inside the call on the server, so their
       // TypeErrors leave through it as the server's own errors do.
       byPath(cls, row,
              [](vqDAQServer& s, const std::string& p) { return asDouble(p, number(s, p, logcode::getDouble)); });
     }},
    {"getInt", "(self, path: str) -> int",
     "getInt(path) -> int: the value of a number node. A double node's value comes only when it is a whole\n"
     "number; else TypeError (use getDouble).",
     [](py::class_<Client>& cls, const Method& row) {
       byPath(cls, row, [](vqDAQServer& s, const std::string& p) { return asInt(p, number(s, p, logcode::getInt)); });
     }},
    {"get_value", "(self, path: str) -> Union[float, int, str, bytes]",
     "get_value(path) -> float | int | str | bytes: the value of a setting in the node's own type: a float for a\n"
     "double node, an int for an integer node, a str for a text node (bytes where the value is no UTF-8 text).",
     [](py::class_<Client>& cls, const Method& row) {
       // The lambda given to onPath fills plain C++ variables, and the Python result is built from
       // them once it has returned. The py::type_error thrown inside is a C++ exception that
       // becomes a Python one later.
       cls.def(
           row.name,
           [](Client& c, py::handle p) -> py::object {
             const std::string path = toPath(p);
             // This local hides the function number above, whose TypeError is not wanted here: a
             // node that holds no number is tried as text next.
             DAQConnection::Number number;
             // Records which of the two reads succeeded, and so whether number or bytes holds the
             // value.
             bool isNumber = false;
             std::vector<std::uint8_t> bytes;
             onPath(c, path, [&](vqDAQServer& s) {
               try {
                 // The number read comes first, and its type mismatch is the sign to go on with
                 // the byte read. A text node therefore takes two reads.
                 number = s.getNumber(path, logcode::getDouble);
                 isNumber = true;
                 // Leaves the inner lambda only; the result is made after onPath.
                 return;
               } catch (const VQException& e) {
                 // Anything but a node of another type fails as it is.
                 if (apiResultCode(e) != VQ_RESULT_TYPE_MISMATCH) throw;
               }
               // A mismatch here is the second one, so the node is neither a number nor a text.
               byteValue(s, path, bytes, [&] {
                 return py::type_error(path +
                                       " is neither a number nor a text node: getSample, getDIO or poll read it.");
               });
             });
             if (!isNumber) return textOrBytes(bytes);
             // An integer node is returned from whole, so a value beyond 2^53 stays exact where
             // getDouble would raise.
             if (number.integer) return py::int_(number.whole);
             return py::float_(number.real);
           },
           py::arg("path"), row.doc);
     }},
    {"getByte", "(self, path: str) -> bytes",
     "The value of the byte or text node at path as bytes (get_value gives a text as str).",
     [](py::class_<Client>& cls, const Method& row) {
       cls.def(
           row.name,
           [](Client& c, py::handle p) {
             const std::string path = toPath(p);
             std::vector<std::uint8_t> bytes;
             onPath(c, path, [&](vqDAQServer& s) {
               // The factory below runs only on a type mismatch, so a successful getByte costs a
               // single read.
               byteValue(s, path, bytes, [&] {
                 bool isNumber = false;
                 try {
                   // The probe serves the error message alone and is kept out of the command log,
                   // where it would look like a command of the user's. Logging resumes when the
                   // try block ends.
                   const LogSuspended unlogged(s.commandLog());
                   s.getNumber(path, 0);
                   // Reached only when getNumber did not throw; the number it read is not used.
                   isNumber = true;
                 } catch (const VQException&) {
                   // Neither a number: what it is shows in the message below.
                 }
                 // The message names the methods that fit the node. A probe that failed for
                 // another reason, such as a lost connection, also gives the second text.
                 return py::type_error(isNumber
                                           ? path + " is a number node: getDouble, getInt or get_value reads it."
                                           : path + " is no byte or text node: getSample, getDIO or poll read it.");
               });
             });
             // The bytes come back unchanged, with the NULs at the end that get_value cuts from a
             // text.
             return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
           },
           py::arg("path"), row.doc);
     }},
    {"getSample", "(self, path: str) -> Dict[str, Number]",
     "The newest demodulator sample at path (.../demods/N/sample) as a dict: timestamp (ticks), x, y (V),\n"
     "frequency (Hz), phase (rad), bits, trigger, auxin0, auxin1 (V).",
     [](py::class_<Client>& cls, const Method& row) {
       cls.def(
           row.name,
           [](Client& c, py::handle p) {
             const std::string path = toPath(p);
             // The sample is fetched inside run, and the dict is built from the returned copy
             // after run is done.
             return sampleResult(c.run([&](vqDAQServer& s) { return s.getSample(path); }));
           },
           py::arg("path"), row.doc);
     }},
    {"getDIO", "(self, path: str) -> Dict[str, int]",
     "The newest DIO sample at path as a dict: timestamp (ticks), bits.",
     [](py::class_<Client>& cls, const Method& row) {
       cls.def(
           row.name,
           [](Client& c, py::handle p) {
             const std::string path = toPath(p);
             return dioResult(c.run([&](vqDAQServer& s) { return s.getDioSample(path); }));
           },
           py::arg("path"), row.doc);
     }},
    {"getAuxInSample", "(self, path: str) -> Dict[str, Number]",
     "The newest auxiliary input sample at path as a dict: timestamp (ticks), ch0, ch1 (V).",
     [](py::class_<Client>& cls, const Method& row) {
       cls.def(
           row.name,
           [](Client& c, py::handle p) {
             const std::string path = toPath(p);
             return auxInResult(c.run([&](vqDAQServer& s) { return s.getAuxInSample(path); }));
           },
           py::arg("path"), row.doc);
     }},
    {"getTimeBase", "(self, path: str) -> float", "The time base of the device of path: seconds per timestamp tick.",
     [](py::class_<Client>& cls, const Method& row) {
       // The path may be that of a node; the time base belongs to its device and turns a timestamp
       // difference into seconds: ticks times time base.
       byPath(cls, row, [](vqDAQServer& s, const std::string& p) { return s.getTimeBase(p); });
     }},
    // The Python layer's get adds flat.
    {"get",
     "(self, path: str, *, flat: Literal[False] = ...) -> Tree\n"
     "(self, path: str, *, flat: Literal[True]) -> Flat\n"
     "(self, handle: Handle, path: str, *, flat: Literal[False] = ...) -> Tree\n"
     "(self, handle: Handle, path: str, *, flat: Literal[True]) -> Flat",
     "get(path): the settings below path as nested dicts (values with their timestamps; a text as str);\n"
     "get(handle, path): a module's parameters below path.",
     [](py::class_<Client>& cls, const Method& row) {
       // Both forms come in through one binding that takes positional arguments alone, so a
       // keyword such as flat is refused at this level.
       cls.def(
           row.name, [](Client& c, const py::args& args) { return get(c, args); }, row.doc);
     }},
};

}  // namespace

// The title becomes a comment line above these methods in the stub text. kRows has static storage,
// so the group's rows stay valid while the module is loaded.
MethodGroup valueMethods() { return methodGroup("Values", kRows); }

}  // namespace python
}  // namespace norvex
