#pragma once
// The methods of the Python vqDAQServer, one row each: the row binds the
// method, and its stub form gives both the text signature inspect.signature
// shows and the method's entry in the type stubs (vqPython.pyi, written from
// the rows in the build). Each concern of the client has its rows in a file
// of its own (ClientConnection, ClientValues, ClientListing, ClientModules).

#include "PythonArgs.hpp"
#include "PythonClient.hpp"

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <vector>

namespace norvex {
namespace python {

struct Method {
  const char* name;
  // The parameters and the result as the stub writes them:
  // "(self, path: str, flags: int = 0) -> List[str]", a default as its
  // literal (it is the text signature's too). Without self: a static
  // method. Several forms, one a line: overloads, which the binding takes
  // as *args.
  const char* stub;
  const char* doc;
  // Defines the method on the class, under row.name with row.doc; its
  // py::arg names are the stub's parameters.
  void (*bind)(pybind11::class_<Client>& cls, const Method& row);
};

// The rows of one concern, under the title the stub writes above them.
struct MethodGroup {
  const char* title;
  const Method* rows;
  std::size_t count;
};

template <std::size_t N>
MethodGroup methodGroup(const char* title, const Method (&rows)[N]) {
  return {title, rows, N};
}

MethodGroup connectionMethods();
MethodGroup valueMethods();
MethodGroup listingMethods();
MethodGroup deviceMethods();
MethodGroup moduleMethods();
MethodGroup bitsMethods();

// Binds every row and puts its text signature before its docstring.
void bindMethods(pybind11::class_<Client>& cls, const std::vector<MethodGroup>& groups);
// The stub's lines of the rows, as the class body of vqDAQServer.
std::string stubOf(const std::vector<MethodGroup>& groups);
// The text signature of a row: "($self, /, path, flags=0)".
std::string textSignature(const Method& row);

// A path command: operation on the path.
template <typename Operation>
void byPath(pybind11::class_<Client>& cls, const Method& row, Operation operation) {
  cls.def(
      row.name,
      [operation](Client& c, pybind11::handle p) {
        const std::string path = toPath(p);
        return onPath(c, path, [&](vqDAQServer& s) { return operation(s, path); });
      },
      pybind11::arg("path"), row.doc);
}

}  // namespace python
}  // namespace norvex
