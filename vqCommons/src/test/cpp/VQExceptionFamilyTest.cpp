// The classes of the exception family: messages, error classes, hierarchy.
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace norvex;

namespace {

// Holds copies of what an exception reported, so the results outlive the exception object they
// came from.
struct Made {
  std::string what;
  VQException::ErrorClass errorClass;
};

// The argument types select the constructor under test: an int reaches the status constructor, a
// std::string the message one, and a std::string with an ErrorClass the one that sets both. The
// object is const, so what() and errorClass() must be callable on a const exception.
template <typename E, typename... Args>
Made make(Args... args) {
  // With no arguments this still defines a default-constructed object; an empty pack does not turn
  // the line into a function declaration.
  const E e(args...);
  return {e.what(), e.errorClass()};
}

// Which handler of a typical cascade catches an exception thrown through VQ_THROW.
template <typename E>
std::string caughtAs(const E& e) {
  // Handlers are tried from top to bottom and the first match wins. VQException has to stand below
  // the I/O and device handlers, or it would take their exceptions as the common base.
  try {
    // E is deduced from the argument, so the exception is thrown with the caller's own type. If
    // the parameter were a plain VQException reference, a copy of the base would be thrown and
    // each case would end in "vq".
    VQ_THROW(e);
  } catch (const VQBitstreamException&) {
    return "bitstream";
  } catch (const VQIOException&) {
    return "io";
  } catch (const VQDeviceException&) {
    return "device";
  } catch (const VQException&) {
    return "vq";
  } catch (const std::exception&) {
    return "std";
  }
  // Reached only if the throw above did not throw.
  return "none";
}

}  // namespace

TEST(VQExceptionFamily, DefaultMessagesAndErrorClasses) {
  struct Case {
    const char* name;
    Made made;
    VQException::ErrorClass errorClass;
  };
  // The name column is also the expected message: a default-constructed exception reports its own
  // class name. Most classes share the error class 0x8000; the others each carry a value of their
  // own, which callers can tell apart without knowing the type.
  const Case cases[] = {
      {"VQException", make<VQException>(), 0x8000},
      {"VQIOException", make<VQIOException>(), 0x8000},
      {"VQIOConnectionResetException", make<VQIOConnectionResetException>(), 0x8000},
      {"VQIOInternalException", make<VQIOInternalException>(), 0x8000},
      {"VQIOTimeoutException", make<VQIOTimeoutException>(), 0x8000},
      {"VQIOProgramFailedException", make<VQIOProgramFailedException>(), 0x8000},
      {"VQIOFileException", make<VQIOFileException>(), 0x8000},
      {"VQSocketException", make<VQSocketException>(), 0x8000},
      {"VQTimeoutException", make<VQTimeoutException>(), 0x8000},
      {"VQNotFoundException", make<VQNotFoundException>(), 0x8000},
      {"VQInternalException", make<VQInternalException>(), 0x800F},
      {"VQOutOfRangeException", make<VQOutOfRangeException>(), 0x8000},
      {"VQOverflowException", make<VQOverflowException>(), 0x8000},
      {"VQReadOnlyException", make<VQReadOnlyException>(), 0x8013},
      {"VQDeviceException", make<VQDeviceException>(), 0x8000},
      {"VQDeviceNotVisibleException", make<VQDeviceNotVisibleException>(), 0x8014},
      {"VQDeviceInUseException", make<VQDeviceInUseException>(), 0x8015},
      {"VQDeviceInterfaceException", make<VQDeviceInterfaceException>(), 0x8016},
      {"VQDeviceConnectionTimeoutException", make<VQDeviceConnectionTimeoutException>(), 0x8017},
      {"VQDeviceDifferentInterfaceException", make<VQDeviceDifferentInterfaceException>(), 0x8018},
      {"VQDeviceFWException", make<VQDeviceFWException>(), 0x8019},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.made.what, c.name);
    EXPECT_EQ(c.made.errorClass, c.errorClass) << c.name;
  }
}

TEST(VQExceptionFamily, MessageConstructors) {
  struct Case {
    const char* what;
    Made made;
    const char* message;
    VQException::ErrorClass errorClass;
  };
  // A status code does double duty: 17 ends the message and is also the error class. The class is
  // unsigned, so -3 wraps to 2^64 - 3 on a 64-bit machine while the message still shows -3. An
  // empty message stays empty and does not fall back to the class name, but the bitstream prefix
  // is kept even with nothing behind it.
  const Case cases[] = {
      {"message", make<VQException>(std::string("no such node")), "no such node", 0x8000},
      {"message and class", make<VQException>(std::string("in use"), VQException::ErrorClass{0x8015}), "in use",
       0x8015},
      {"status", make<VQException>(17), "VQException with status code: 17", 17},
      {"negative status", make<VQException>(-3), "VQException with status code: -3", static_cast<std::size_t>(-3)},
      {"empty message", make<VQNotFoundException>(std::string()), "", 0x8000},
      {"read-only", make<VQReadOnlyException>(std::string("/DEV1234/STATS/0/VALUE")), "/DEV1234/STATS/0/VALUE", 0x8013},
      {"internal", make<VQInternalException>(std::string("unsupported")), "unsupported", 0x800F},
      {"firmware", make<VQDeviceFWException>(std::string("DEV1234 needs an update")), "DEV1234 needs an update",
       0x8019},
      {"bitstream", make<VQBitstreamException>(std::string("bad header")), "Illegal bitstream. bad header", 0x8000},
      {"empty bitstream", make<VQBitstreamException>(std::string()), "Illegal bitstream. ", 0x8000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.made.what, c.message) << c.what;
    EXPECT_EQ(c.made.errorClass, c.errorClass) << c.what;
  }
  // Classes beyond 16 bits must survive: the error class is a machine word.
  EXPECT_EQ(sizeof(VQException::ErrorClass), sizeof(void*));
  // All bits set except the lowest, 0xFFFFFFFFFFFFFFFE on a 64-bit machine. Storing it in anything
  // narrower than a machine word would lose the upper bits and fail the comparison.
  const VQException::ErrorClass wide = ~VQException::ErrorClass{0} - 1;
  EXPECT_EQ(VQException("wide", wide).errorClass(), wide);
}

TEST(VQExceptionFamily, AppendExtendsTheMessageWithoutSeparator) {
  VQNotFoundException e;
  e.append("/DEV1234/DEMODS/9");
  EXPECT_STREQ(e.what(), "VQNotFoundException/DEV1234/DEMODS/9");
  // Appending nothing leaves the text as it is, and a later append continues at the same place.
  e.append("");
  e.append(" (listing)");
  // what() is asked again after the appends; a pointer obtained earlier could refer to text that
  // has since been replaced.
  EXPECT_STREQ(e.what(), "VQNotFoundException/DEV1234/DEMODS/9 (listing)");
  // Through the standard base too.
  const std::exception& base = e;
  EXPECT_STREQ(base.what(), "VQNotFoundException/DEV1234/DEMODS/9 (listing)");
}

TEST(VQExceptionFamily, HandlersCatchTheRightBranch) {
  struct Case {
    const char* name;
    std::string caught;
    const char* expected;
  };
  // The table pins the hierarchy that handlers rely on. VQIOTimeoutException is an I/O failure
  // while VQTimeoutException is not, and several classes with Device in their name pass by a
  // VQDeviceException handler. Giving one of them another base class changes which handler
  // receives it.
  const Case cases[] = {
      {"VQBitstreamException", caughtAs(VQBitstreamException("x")), "bitstream"},
      {"VQIOFileException", caughtAs(VQIOFileException()), "io"},
      {"VQIOConnectionResetException", caughtAs(VQIOConnectionResetException("reset")), "io"},
      {"VQIOTimeoutException", caughtAs(VQIOTimeoutException()), "io"},
      {"VQDeviceException", caughtAs(VQDeviceException()), "device"},
      // The connection refusals are not device failures.
      {"VQDeviceNotVisibleException", caughtAs(VQDeviceNotVisibleException("x")), "vq"},
      {"VQDeviceInUseException", caughtAs(VQDeviceInUseException("x")), "vq"},
      {"VQDeviceInterfaceException", caughtAs(VQDeviceInterfaceException("x")), "vq"},
      {"VQDeviceConnectionTimeoutException", caughtAs(VQDeviceConnectionTimeoutException("x")), "vq"},
      {"VQDeviceDifferentInterfaceException", caughtAs(VQDeviceDifferentInterfaceException("x")), "vq"},
      {"VQDeviceFWException", caughtAs(VQDeviceFWException("x")), "vq"},
      {"VQTimeoutException", caughtAs(VQTimeoutException()), "vq"},
      {"VQSocketException", caughtAs(VQSocketException()), "vq"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.caught, c.expected) << c.name;
  }
}
