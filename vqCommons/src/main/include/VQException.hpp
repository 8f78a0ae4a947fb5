#pragma once
// The one error type of every program and library. Each exception carries a
// message, an error class (a result code) and, when raised through VQ_THROW,
// the throwing function, file and line. Because every class derives from
// boost::exception it can be captured on one thread and rethrown on another.

#include <boost/exception/exception.hpp>
#include <boost/exception/info.hpp>
#include <boost/throw_exception.hpp>

#include <cstddef>
#include <exception>
#include <string>

namespace norvex {

// Error-info tags used by the family.
using tag_stack_trace_info = boost::error_info<struct tag_stack_trace, std::string>;

class VQException : public virtual std::exception, public virtual boost::exception {
public:
  using ErrorClass = std::size_t;
  static constexpr ErrorClass kGeneral = 0x8000;

  VQException();
  explicit VQException(const std::string& message);
  VQException(const std::string& message, ErrorClass errorClass);
  // Turns a non-zero status of a C-style layer into an exception.
  explicit VQException(int status);
  ~VQException() noexcept override;

  const char* what() const noexcept override;
  virtual void append(const std::string& text);

  ErrorClass errorClass() const noexcept { return errorClass_i; }
  // Diagnostic text of the innermost cause, with its source line.
  std::string getInfo() const;
  void attachStackTrace();

protected:
  void setMessage(const std::string& message) { message_i = message; }
  void setErrorClass(ErrorClass errorClass) { errorClass_i = errorClass; }

private:
  std::string message_i;
  ErrorClass errorClass_i = kGeneral;
};

// Subclasses: a default constructor names the class, a message is taken as is.
#define NORVEX_VQ_EXCEPTION(Name, Base, Class)                   \
  class Name : public Base {                                     \
  public:                                                        \
    Name() { init(#Name); }                                      \
    explicit Name(const std::string& message) { init(message); } \
                                                                 \
  private:                                                       \
    void init(const std::string& message) {                      \
      setMessage(message);                                       \
      setErrorClass(Class);                                      \
    }                                                            \
  };

NORVEX_VQ_EXCEPTION(VQIOException, VQException, 0x8000)
NORVEX_VQ_EXCEPTION(VQIOConnectionResetException, VQIOException, 0x8000)
NORVEX_VQ_EXCEPTION(VQIOInternalException, VQIOException, 0x8000)
NORVEX_VQ_EXCEPTION(VQIOTimeoutException, VQIOException, 0x8000)
NORVEX_VQ_EXCEPTION(VQIOProgramFailedException, VQIOException, 0x8000)
NORVEX_VQ_EXCEPTION(VQIOFileException, VQIOException, 0x8000)
NORVEX_VQ_EXCEPTION(VQSocketException, VQException, 0x8000)
NORVEX_VQ_EXCEPTION(VQTimeoutException, VQException, 0x8000)
NORVEX_VQ_EXCEPTION(VQNotFoundException, VQException, 0x8000)
NORVEX_VQ_EXCEPTION(VQInternalException, VQException, 0x800F)
NORVEX_VQ_EXCEPTION(VQOutOfRangeException, VQException, 0x8000)
NORVEX_VQ_EXCEPTION(VQOverflowException, VQException, 0x8000)
NORVEX_VQ_EXCEPTION(VQUnderrunException, VQException, 0x8000)
NORVEX_VQ_EXCEPTION(VQReadOnlyException, VQException, 0x8013)
NORVEX_VQ_EXCEPTION(VQDeviceException, VQException, 0x8000)
// The device connection errors are not VQDeviceExceptions: a handler for
// device failures must not swallow a refused connect.
NORVEX_VQ_EXCEPTION(VQDeviceNotVisibleException, VQException, 0x8014)
NORVEX_VQ_EXCEPTION(VQDeviceInUseException, VQException, 0x8015)
NORVEX_VQ_EXCEPTION(VQDeviceInterfaceException, VQException, 0x8016)
NORVEX_VQ_EXCEPTION(VQDeviceConnectionTimeoutException, VQException, 0x8017)
NORVEX_VQ_EXCEPTION(VQDeviceDifferentInterfaceException, VQException, 0x8018)
NORVEX_VQ_EXCEPTION(VQDeviceFWException, VQException, 0x8019)

#undef NORVEX_VQ_EXCEPTION

class VQBitstreamException : public VQIOException {
public:
  explicit VQBitstreamException(const std::string& message) : VQIOException("Illegal bitstream. " + message) {}
};

}  // namespace norvex

// Every throw of the system goes through this: it records function, file and
// line and makes the exception capturable into an exception pointer.
#define VQ_THROW(ex) BOOST_THROW_EXCEPTION(ex)
