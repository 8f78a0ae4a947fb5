#include "MethodTable.hpp"

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>

namespace py = pybind11;

namespace norvex {
namespace python {

namespace {

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::vector<std::string> formsOf(const Method& row) {
  std::vector<std::string> forms;
  const std::string stub = row.stub;
  for (std::size_t begin = 0; begin <= stub.size();) {
    const std::size_t end = std::min(stub.find('\n', begin), stub.size());
    forms.push_back(stub.substr(begin, end - begin));
    begin = end + 1;
  }
  return forms;
}

// The parameters of one form, split at the commas outside brackets (a type
// such as Union[bytes, str] holds commas of its own).
std::vector<std::string> parametersOf(const Method& row, const std::string& form) {
  if (form.empty() || form.front() != '(')
    throw std::logic_error(std::string("The stub of ") + row.name + " lacks its (.");
  std::vector<std::string> parameters;
  int depth = 0;
  std::string current;
  for (std::size_t i = 1; i < form.size(); ++i) {
    const char ch = form[i];
    if (depth == 0 && (ch == ',' || ch == ')')) {
      if (!trimmed(current).empty()) parameters.push_back(trimmed(current));
      current.clear();
      if (ch == ')') return parameters;
      continue;
    }
    if (ch == '[' || ch == '(') ++depth;
    if (ch == ']' || ch == ')') --depth;
    current += ch;
  }
  throw std::logic_error(std::string("The stub of ") + row.name + " lacks its ).");
}

bool takesSelf(const Method& row, const std::string& form) {
  const std::vector<std::string> parameters = parametersOf(row, form);
  return !parameters.empty() && parameters.front() == "self";
}

// Puts the text signature before each method's docstring (pybind11 leaves its
// own signature out, see the module's options).
void addTextSignature(const py::class_<Client>& cls, const Method& row) {
  auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
  PyObject* method = PyDict_GetItemString(type->tp_dict, row.name);
  if (method == nullptr) throw std::logic_error(std::string("The row of ") + row.name + " binds no such method.");
  if (PyInstanceMethod_Check(method)) method = PyInstanceMethod_GET_FUNCTION(method);
  if (Py_IS_TYPE(method, &PyStaticMethod_Type)) method = py::handle(method).attr("__func__").ptr();
  if (!PyCFunction_Check(method)) return;
  PyMethodDef* def = reinterpret_cast<PyCFunctionObject*>(method)->m_ml;
  const std::string doc = std::string(row.name) + textSignature(row) + "\n--\n\n" +
                          (def->ml_doc != nullptr ? def->ml_doc : "");
  // The method definition lives as long as the module: so does its text.
  def->ml_doc = strdup(doc.c_str());  // NOLINT(cppcoreguidelines-owning-memory)
}

}  // namespace

std::string textSignature(const Method& row) {
  const std::vector<std::string> forms = formsOf(row);
  // Overloads: the binding tells the forms apart by the arguments it gets.
  if (forms.size() > 1) return "($self, /, *args)";
  std::string signature = "(";
  for (const std::string& parameter : parametersOf(row, forms.front())) {
    if (parameter == "self") {
      signature += "$self, /";
      continue;
    }
    if (signature.size() > 1) signature += ", ";
    const std::size_t equals = parameter.find('=');
    signature += trimmed(parameter.substr(0, std::min(parameter.find(':'), equals)));
    if (equals == std::string::npos) continue;
    const std::string fallback = trimmed(parameter.substr(equals + 1));
    // The text signature shows the default itself.
    if (fallback == "...") throw std::logic_error(std::string("The stub of ") + row.name + " hides a default.");
    signature += "=" + fallback;
  }
  return signature + ")";
}

void bindMethods(py::class_<Client>& cls, const std::vector<MethodGroup>& groups) {
  std::set<std::string> bound;
  for (const MethodGroup& group : groups) {
    for (std::size_t i = 0; i < group.count; ++i) {
      const Method& row = group.rows[i];
      // A second row of a name would become an overload of the first.
      if (!bound.insert(row.name).second) {
        throw std::logic_error(std::string("Two rows bind ") + row.name + ".");
      }
      row.bind(cls, row);
      addTextSignature(cls, row);
    }
  }
}

std::string stubOf(const std::vector<MethodGroup>& groups) {
  std::string stub;
  for (const MethodGroup& group : groups) {
    stub += std::string("    # ") + group.title + "\n";
    for (std::size_t i = 0; i < group.count; ++i) {
      const Method& row = group.rows[i];
      const std::vector<std::string> forms = formsOf(row);
      for (const std::string& form : forms) {
        if (forms.size() > 1) {
          stub += "    @overload\n";
        } else if (!takesSelf(row, form)) {
          stub += "    @staticmethod\n";
        }
        stub += std::string("    def ") + row.name + form + ": ...\n";
      }
    }
  }
  return stub;
}

}  // namespace python
}  // namespace norvex
