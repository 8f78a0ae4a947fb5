/*
 * An exception with a message and an error class that can report the root of a chain of causes.
 * getInfo follows the nested exceptions attached through Boost.Exception to the innermost one, and
 * describe turns that one into text, with source position and trace where they are attached.
 */
#include "VQException.hpp"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/errinfo_nested_exception.hpp>
#include <boost/exception/get_error_info.hpp>
#include <boost/exception_ptr.hpp>
#include <boost/regex.hpp>

namespace norvex {

VQException::VQException() : message_i("VQException") { attachStackTrace(); }

VQException::VQException(const std::string& message) : message_i(message) { attachStackTrace(); }

VQException::VQException(const std::string& message, ErrorClass errorClass)
    : message_i(message), errorClass_i(errorClass) {
  attachStackTrace();
}

VQException::VQException(int status)
    : message_i("VQException with status code: " + std::to_string(status)),
      errorClass_i(static_cast<ErrorClass>(status)) {
  attachStackTrace();
}

VQException::~VQException() noexcept = default;

const char* VQException::what() const noexcept { return message_i.c_str(); }

// Adding text can move the buffer, so a pointer taken earlier from what() must not be used
// afterwards.
void VQException::append(const std::string& text) { message_i += text; }

// No stack traces are captured; the hook stays so one can be attached later.
void VQException::attachStackTrace() {}

namespace {

std::string stripToMain(const std::string& file) {
  // The match is greedy and ends at the last main directory: /a/main/b/main/cpp/X.cpp becomes
  // cpp/X.cpp. A path without one stays whole.
  static const boost::regex mainPrefix("^.*[\\\\/]main[\\\\/]");
  return boost::regex_replace(file, mainPrefix, "");
}

std::string describe(const boost::exception_ptr& p) {
  try {
    boost::rethrow_exception(p);
  } catch (const VQException& e) {
    std::string text = e.what();
    const char* const* file = boost::get_error_info<boost::throw_file>(e);
    const int* line = boost::get_error_info<boost::throw_line>(e);
    if (file && *file && line && *line != -1) {
      text += "\nSource: " + stripToMain(*file) + "(" + std::to_string(*line) + ")";
    }
    if (const std::string* trace = boost::get_error_info<tag_stack_trace_info>(e)) {
      text += "\n" + *trace;
    }
    return text;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "<unknown exception type>";
  }
}

}  // namespace

std::string VQException::getInfo() const {
  boost::exception_ptr p = boost::copy_exception(*this);
  // Descend to the innermost cause.
  for (;;) {
    try {
      boost::rethrow_exception(p);
    } catch (const boost::exception& e) {
      const boost::exception_ptr* nested = boost::get_error_info<boost::errinfo_nested_exception>(e);
      // Without a nested cause, or with an empty one, p already holds the innermost exception.
      if (!nested || !*nested) break;
      p = *nested;
    } catch (...) {
      // A cause that is no boost::exception carries no nested one, so the descent ends with p
      // still on it.
      break;
    }
  }
  return "Exception: " + describe(p);
}

}  // namespace norvex
