#include "ExceptionCarrier.hpp"

#include "VQException.hpp"

#include <boost/core/demangle.hpp>
#include <boost/exception/diagnostic_information.hpp>

#include <cxxabi.h>

#include <typeinfo>
#include <utility>

namespace norvex {
namespace exception {

bool ExceptionCarrier::error(std::exception_ptr& out) { return take(out, false); }

bool ExceptionCarrier::take(std::exception_ptr& out, bool closeAfter) {
  if (!holds_i) return false;
  {
    boost::unique_lock<boost::mutex> lock(mutex_i);
    // Checked again: a concurrent taker may have emptied the slot meanwhile.
    if (!holds_i) return false;
    out = std::move(exception_i);
    exception_i = nullptr;
    holds_i = false;
    // Closed under the mutex, so a thread waiting for the slot drops its
    // exception instead of refilling it.
    if (closeAfter) closed_i = true;
  }
  emptied_i.notify_all();
  return true;
}

void ExceptionCarrier::close() noexcept {
  try {
    // Under the mutex: a depositor between its test and its wait still sees it.
    boost::unique_lock<boost::mutex> lock(mutex_i);
    closed_i = true;
  } catch (...) {
    closed_i = true;
  }
  emptied_i.notify_all();
}

bool ExceptionCarrier::deposit(std::exception_ptr e) {
  if (closed_i) return false;
  boost::unique_lock<boost::mutex> lock(mutex_i);
  // condition_variable::wait is an interruption point of Boost.Thread.
  while (holds_i && !closed_i) emptied_i.wait(lock);
  // The owner may have closed the carrier while we waited for the slot.
  if (closed_i) return false;
  exception_i = std::move(e);
  holds_i = true;
  return true;
}

void reportThreadException(ExceptionCarrier& carrier) {
  if (!carrier.holdsException()) return;
  std::exception_ptr e;
  if (!carrier.take(e, true)) return;
  std::rethrow_exception(e);
}

std::string describe(const std::exception_ptr& failure) {
  if (!failure) return "no exception";
  try {
    std::rethrow_exception(failure);
  } catch (const VQException& e) {
    return boost::core::demangle(typeid(e).name()) + ": " + e.getInfo();
  } catch (const std::exception& e) {
    return boost::core::demangle(typeid(e).name()) + ": " + e.what();
  } catch (const boost::exception& e) {
    return boost::core::demangle(typeid(e).name()) + ": " + boost::diagnostic_information(e);
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type ? boost::core::demangle(type->name()) + " (an exception without text)" : "an exception of unknown type";
  }
}

}  // namespace exception
}  // namespace norvex
