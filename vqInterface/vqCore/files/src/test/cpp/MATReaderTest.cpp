// Reading MAT data elements: the writer's own output, hand-made elements of
// the forms other writers use, and hostile input.

#include "MATReader.hpp"
#include "VQAPIException.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "VQLoggerCore.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {
namespace {

// Little-endian byte builder for hand-made elements.
struct Bytes {
  // The finished bytes so far. Every call below appends to it and returns the builder, so an
  // element reads as one chain in file order.
  std::string data;
  Bytes& u32(std::uint32_t v) {
    // The four bytes are copied as they lie in memory, so the result is little-endian only on a
    // little-endian host.
    data.append(reinterpret_cast<const char*>(&v), 4);
    return *this;
  }
  // A full-form tag is 8 bytes: the type, then the count of data bytes without their padding.
  Bytes& tag(std::uint32_t type, std::uint32_t bytes) { return u32(type).u32(bytes); }
  Bytes& raw(const std::string& s) {
    data += s;
    return *this;
  }
  Bytes& pad() {
    // Padding is counted from the start of this builder, which works because each element's parts
    // start on an 8-byte boundary. With 11 bytes in the last part, 5 zeros follow; at a multiple
    // of 8 the outer modulo turns 8 into 0 and nothing is added.
    data.append((8 - data.size() % 8) % 8, '\0');
    return *this;
  }
  // The class sits in the low byte of the first word, with flag bits such as 0x200 or 0x800 above
  // it. The second word stays 0. The part takes 16 bytes.
  Bytes& flags(std::uint32_t f) { return tag(miUINT32, 8).u32(f).u32(0); }
  Bytes& dims(std::int32_t r, std::int32_t c) {
    // Rows come before columns. Negative values keep their bit pattern, so dims(-1, 1) stores ff
    // ff ff ff for the rows.
    return tag(miINT32, 8).u32(static_cast<std::uint32_t>(r)).u32(static_cast<std::uint32_t>(c));
  }
  // The tag holds the unpadded length: "fiveB" gives a count of 5, then 5 characters and 3 zeros.
  // An empty name is the 8-byte tag alone.
  Bytes& name(const std::string& n) { return tag(miINT8, static_cast<std::uint32_t>(n.size())).raw(n).pad(); }
  Bytes& smallName(const std::string& n) {
    // The small form has one word for the characters, so names must have at most 4; the resize
    // below would cut a longer one while the count kept its full length.
    std::string word = n;
    word.resize(4, '\0');
    // The count goes in the upper 16 bits and the type in the lower 16, followed by the 4 data
    // bytes. The part is 8 bytes long and needs no padding.
    return u32(miINT8 | static_cast<std::uint32_t>(n.size()) << 16).raw(word);
  }
};

// An miMATRIX element around body.
std::string matrix(const Bytes& body) {
  Bytes b;
  // The count comes from what body really holds, so a case that cuts its data short still has a
  // consistent outer element.
  b.tag(miMATRIX, static_cast<std::uint32_t>(body.data.size())).raw(body.data);
  return b.data;
}

MATElementPtr read(const std::string& bytes, const MATReadLimits& limits = MATReadLimits()) {
  // Only the first element in bytes is read; whatever follows it is not looked at.
  std::istringstream in(bytes);
  return deserializeElement(in, limits);
}

std::string readError(const std::string& bytes, const MATReadLimits& limits = MATReadLimits()) {
  try {
    read(bytes, limits);
  } catch (const VQException& e) {
    // Only VQException becomes text. An exception of another type escapes and fails the calling
    // test.
    return e.what();
  }
  return "no error";
}

std::string written(MATBase& element) {
  // The sizes that go into the tags are brought up to date before anything is written. Names of
  // nested elements are kept, unlike in a whole file.
  element.updateBytes();
  std::ostringstream out;
  element.serialize(out);
  return out.str();
}

std::string deflated(const std::string& bytes) {
  // compressBound gives the worst-case size for the buffer. compress then overwrites size with the
  // length used, and the resize below cuts the string to it.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
           static_cast<uLong>(bytes.size()));
  out.resize(size);
  return out;
}

std::string compressedElement(const std::string& inner) {
  Bytes b;
  const std::string z = deflated(inner);
  // The count is the length of the zlib stream, and no padding follows it, so the total need not
  // be a multiple of 8.
  b.tag(miCOMPRESSED, static_cast<std::uint32_t>(z.size())).raw(z);
  return b.data;
}

template <class T>
const MATArray<T>& asArray(const MATElementPtr& e) {
  // The cast tells the stored type: an int32 array asked for as double gives null, and the throw
  // below stops the test with a clear reason. The returned reference lives only as long as the
  // element does.
  auto* array = dynamic_cast<const MATArray<T>*>(e.get());
  if (array == nullptr) throw std::runtime_error("not the array type expected");
  return *array;
}

// Elements 0, 1 and 2 of a matrix are its flags, dimensions and name. The cast to MATName is
// unchecked, while at() throws for an element with fewer parts.
std::string nameOf(const MATElementPtr& e) { return static_cast<const MATName&>(*e->elements().at(2)).name_i; }

// The reader logs every element at status level; these tests read thousands.
class MATReader : public ::testing::Test {
protected:
  void SetUp() override {
    // The state is saved before logging is switched off, so that TearDown gives later tests the
    // setting they would have had.
    wasOn_i = logging::isEnabled(logging::status);
    logging::detail::setLoggingOn(false);
  }
  void TearDown() override { logging::detail::setLoggingOn(wasOn_i); }

private:
  bool wasOn_i = false;
};

TEST_F(MATReader, ReadsBackWhatTheWriterWrites) {
  auto cell = std::make_shared<MATCell>("c", 1, 2);
  // The matrix constructor empties the vector handed to it, so the checks further down spell the
  // values out again.
  std::vector<double> zeros{0.0, 0.0, 0.0};
  cell->addCell(0, 0, std::make_shared<MATArray<double>>("z", 1, 3, mxDOUBLE_CLASS, zeros));
  // The largest unsigned 64-bit value has no exact double, so a detour through double would show
  // in the result.
  std::vector<unsigned long> big{18446744073709551615ul, 7};
  cell->addCell(0, 1, std::make_shared<MATArray<unsigned long>>("u", 2, 1, mxUINT64_CLASS, big));
  MATStruct s("s", 1, 2, std::vector<std::string>{"a", "bb"});
  s.addElement(0, 0, 0, cell);
  // The name "x" does not survive: addElement renames the member to its field, here "bb", which
  // the nameOf check below relies on.
  s.addElement(0, 1, 1, std::make_shared<MATArray<unsigned int>>("x", 9u));
  s.addElement(0, 1, 0, std::make_shared<MATArray<unsigned char>>("y", static_cast<unsigned char>(3)));
  // Two elements stand back to back, the second an empty array, so the test also shows that the
  // first read stops at the right byte.
  const std::string bytes = written(s) + written(*std::make_shared<MATArray<unsigned char>>());

  std::istringstream in(bytes);
  MATElementPtr back = deserializeElement(in);
  ASSERT_TRUE(back);
  auto& st = dynamic_cast<MATStruct&>(*back);
  // A struct has five parts before its members: flags, dimensions, name, field name length and
  // field names. The member at column c and field f is then element 5 + 2c + f here.
  EXPECT_EQ(st.firstElement_i, 5u);
  ASSERT_EQ(st.elements().size(), 5u + 2 * 2) << "1 x 2 struct, 2 fields";
  EXPECT_EQ(static_cast<const MATFieldNames&>(*st.elements()[4]).names_i, (std::vector<std::string>{"a", "bb"}));
  auto& c = dynamic_cast<const MATCell&>(*st.elements()[5]);
  // A cell has no field names, so its members start at index 3: three parts and two cells.
  ASSERT_EQ(c.elements().size(), 5u);
  EXPECT_EQ(asArray<double>(c.elements()[3]).data_i, (std::vector<double>{0, 0, 0})) << "zero rule read back";
  EXPECT_EQ(asArray<unsigned long>(c.elements()[4]).data_i, (std::vector<unsigned long>{18446744073709551615ul, 7}));
  // Column 1, field 0 gives 5 + 2 + 0 = 7. Element 6, column 0 and field "bb", was never filled.
  EXPECT_EQ(asArray<unsigned char>(st.elements()[7]).data_i, std::vector<unsigned char>{3}) << "small-form data";
  EXPECT_EQ(asArray<unsigned int>(st.elements()[8]).data_i, std::vector<unsigned int>{9}) << "small-form data";
  EXPECT_EQ(nameOf(st.elements()[8]), "bb");

  MATElementPtr empty = deserializeElement(in);
  EXPECT_TRUE(asArray<unsigned char>(empty).data_i.empty());
  EXPECT_EQ(in.peek(), EOF) << "the stream stands after the last element";
}

TEST_F(MATReader, FormsOfOtherWriters) {
  // Small-form name, three doubles stored as bytes, then another element
  // right after the padding.
  Bytes a;
  // The class says double but the data tag says uint8, so three bytes must widen to three doubles.
  // The data part is 8 + 3 bytes and 5 of padding.
  a.flags(mxDOUBLE_CLASS).dims(1, 3).smallName("abc").tag(miUINT8, 3).raw(std::string("\x01\x02\x03", 3)).pad();
  Bytes b;
  // Four data bytes would fit the small form, yet here they have a full tag and 4 bytes of
  // padding. The reader has to take both.
  b.flags(mxINT32_CLASS).dims(1, 1).name("fiveB").tag(miINT32, 4).u32(static_cast<std::uint32_t>(-4)).pad();
  std::istringstream in(matrix(a) + matrix(b));
  MATElementPtr first = deserializeElement(in);
  EXPECT_EQ(asArray<double>(first).data_i, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(nameOf(first), "abc");
  MATElementPtr second = deserializeElement(in);
  EXPECT_EQ(asArray<int>(second).data_i, std::vector<int>{-4});
  EXPECT_EQ(nameOf(second), "fiveB");

  // A logical array is read as uint8 with the logical flag.
  Bytes logical;
  // The data part is in small form: count 1 in the upper half of the tag word, then a word whose
  // first byte is the value.
  logical.flags(mxUINT8_CLASS | 0x200).dims(1, 1).name("l").u32(miUINT8 | 1u << 16).u32(1);
  MATElementPtr l = read(matrix(logical));
  EXPECT_TRUE(static_cast<const MATFlags&>(*l->elements()[0]).logical_i);
  EXPECT_EQ(asArray<unsigned char>(l).data_i, std::vector<unsigned char>{1});

  // A field name filling its whole slot has no NUL.
  Bytes st;
  // The field name length is 4 and the names take 8 bytes, which makes two fields, "abcd" and
  // "xy". The explicit length 8 on the string keeps its trailing NULs.
  st.flags(mxSTRUCT_CLASS)
      .dims(1, 1)
      .name("s")
      .u32(miINT32 | 4u << 16)
      .u32(4)
      .tag(miINT8, 8)
      .raw(std::string("abcdxy\0\0", 8));
  Bytes member;
  // A 0 x 5 array has no values, so its data part is a tag with count 0. Two copies are appended
  // below because a 1 x 1 struct with two fields has two members.
  member.flags(mxDOUBLE_CLASS).dims(0, 5).name("");
  member.tag(miDOUBLE, 0);
  st.raw(matrix(member)).raw(matrix(member));
  MATElementPtr s = read(matrix(st));
  EXPECT_EQ(static_cast<const MATFieldNames&>(*s->elements()[4]).names_i, (std::vector<std::string>{"abcd", "xy"}));
  EXPECT_TRUE(asArray<double>(s->elements()[5]).data_i.empty());

  // Compressed elements hold one element; writers leave them unpadded, so
  // the next element follows right after the compressed bytes.
  const std::string compressed = compressedElement(matrix(a));
  // With a length that happened to be a multiple of 8, padded and unpadded files would look the
  // same and the reads below would prove nothing.
  ASSERT_NE(compressed.size() % 8, 0u) << "the case needs an unpadded compressed element";
  std::istringstream zin(compressed + compressedElement(matrix(b)));
  // The temporary pointer lives until the end of the full expression, so data_i is still valid
  // while it is compared.
  EXPECT_EQ(asArray<double>(deserializeElement(zin)).data_i, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(asArray<int>(deserializeElement(zin)).data_i, std::vector<int>{-4});
  // ... and zero padding after one is skipped.
  std::istringstream padded(Bytes().raw(compressed).pad().data + matrix(b));
  // The first result is dropped; the read is there to move the stream up to the padding.
  deserializeElement(padded);
  EXPECT_EQ(asArray<int>(deserializeElement(padded)).data_i, std::vector<int>{-4});
}

struct RefusalCase {
  const char* what;
  std::string bytes;
  const char* message;  // start of the error text
};

std::vector<RefusalCase> refusalCases() {
  Bytes single;
  // Flags, dimensions and name are valid, as in most cases here, so that the one odd part is what
  // gets refused.
  single.flags(mxDOUBLE_CLASS).dims(1, 1).name("x").tag(miSINGLE, 4).u32(0).pad();
  Bytes chars;
  chars.flags(mxCHAR_CLASS).dims(1, 1).name("t").tag(miUINT16, 2).u32(65).pad();
  Bytes object;
  object.flags(mxOBJECT_CLASS).dims(1, 1).name("o");
  Bytes complex;
  complex.flags(mxDOUBLE_CLASS | 0x800)
      .dims(1, 1)
      .name("c")
      .tag(miDOUBLE, 8)
      .u32(0)
      .u32(0)
      .tag(miDOUBLE, 8)
      .u32(0)
      .u32(0);
  Bytes threeDims;
  // The dimension part counts 12 bytes for three values; the fourth word is its padding.
  threeDims.flags(mxDOUBLE_CLASS).tag(miINT32, 12).u32(1).u32(1).u32(1).u32(0).name("d").tag(miDOUBLE, 8).u32(0).u32(0);
  Bytes wrongCount;
  // 1 x 2 int32 values need 8 bytes, but the tag counts 12. The last word is padding.
  wrongCount.flags(mxINT32_CLASS).dims(1, 2).name("w").tag(miINT32, 12).u32(1).u32(2).u32(3).u32(0);
  Bytes huge;
  // The product of the dimensions, about 4.6e18, still fits in 64 bits, but 8 times that does not.
  // The element holds 8 data bytes.
  huge.flags(mxDOUBLE_CLASS).dims(0x7fffffff, 0x7fffffff).name("h").tag(miDOUBLE, 8).u32(0).u32(0);
  Bytes negative;
  negative.flags(mxDOUBLE_CLASS).dims(-1, 1).name("n").tag(miDOUBLE, 8).u32(0).u32(0);
  Bytes manyCells;
  // No member follows the name, so the claimed 2147483647 cells have no bytes at all behind them.
  manyCells.flags(mxCELL_CLASS).dims(1, 0x7fffffff).name("m");
  Bytes badNames;
  badNames.flags(mxSTRUCT_CLASS)
      .dims(1, 1)
      .name("s")
      .u32(miINT32 | 4u << 16)
      .u32(32)
      .tag(miINT8, 40)
      .raw(std::string(40, 'a'));
  Bytes zeroLength;
  // A length of 0 cannot divide the name bytes into fields, so it has its own message.
  zeroLength.flags(mxSTRUCT_CLASS).dims(1, 1).name("s").u32(miINT32 | 4u << 16).u32(0).tag(miINT8, 0);
  Bytes smallDims;
  smallDims.flags(mxDOUBLE_CLASS).u32(miINT32 | 4u << 16).u32(1);
  Bytes cut;
  // The data tag agrees with the dimensions, 4 doubles or 32 bytes, but the body ends after 4 of
  // them.
  cut.flags(mxDOUBLE_CLASS).dims(1, 4).name("c").tag(miDOUBLE, 32).u32(0);
  return {
      {"double data stored as single", matrix(single), "Unsupported compression method of double values."},
      {"a char array", matrix(chars), "Not yet supported."},
      {"an object", matrix(object), "Not yet implemented."},
      {"a UTF-8 element", Bytes().tag(miUTF8, 0).data, "Not yet implemented."},
      {"a small-form element", Bytes().u32(miINT8 | 1u << 16).u32(0).data, "Not yet implemented."},
      {"a complex array", matrix(complex), "Complex MAT arrays are not supported."},
      {"three dimensions", matrix(threeDims), "MAT arrays of more than two dimensions are not supported."},
      {"data bytes unlike rows x cols", matrix(wrongCount), "MAT array data size differs"},
      {"billions of values", matrix(huge), "MAT array larger than its data."},
      {"a negative dimension", matrix(negative), "Negative MAT array dimension."},
      {"billions of cells", matrix(manyCells), "MAT element holds more members than its data."},
      {"field names not a multiple of their length", matrix(badNames), "MAT field names do not fill whole names."},
      {"field name length 0", matrix(zeroLength), "MAT field name length of 0."},
      {"small-form dimensions", matrix(smallDims), "Not yet supported."},
      {"data cut short", matrix(cut), "MAT array larger than its data."},
      {"an element longer than the file", Bytes().tag(miMATRIX, 4096).flags(6).data,
       "MAT element is longer than the data that hold it."},
      {"compressed bytes cut short", Bytes().tag(miCOMPRESSED, 6).raw(deflated(matrix(single)).substr(0, 6)).data,
       "Error during zlib decompression: (-5) "},
      {"an empty compressed element", compressedElement(""), "Compressed MAT element holds no element."},
  };
}

TEST_F(MATReader, RefusalsNameTheCaseAndTheOffset) {
  for (const auto& c : refusalCases()) {
    SCOPED_TRACE(c.what);
    const std::string error = readError(c.bytes);
    // rfind with position 0 tests for a prefix: it can match only at the very start, so it gives 0
    // or npos.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    EXPECT_NE(error.find("at byte "), std::string::npos) << error;
    // Compressed data and double storage fail as the client core's API errors.
    const std::string message = c.message;
    if (message.rfind("Error during zlib", 0) == 0 || message.rfind("Unsupported compression", 0) == 0) {
      // The case is read a second time because readError keeps the text and loses the exception's
      // type.
      EXPECT_THROW(read(c.bytes, MATReadLimits()), VQAPIException);
    }
  }
}

// A file's elements start at byte 128: messages give offsets in the file.
TEST_F(MATReader, RefusalsGiveFileOffsetsAndTheValueRead) {
  Bytes negative;
  // The offsets expected below follow from the parts: tag 8, flags 16, dimensions 16, name 16 and
  // this length element 8 make 64. That is 128 + 64 = 192 in the plain file and 64 in the inflated
  // data.
  negative.flags(mxSTRUCT_CLASS).dims(1, 1).name("s").u32(miINT32 | 4u << 16).u32(std::uint32_t(-8));
  const std::string element = matrix(negative);
  const std::string header(128, ' ');
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"plain", header + element, "MAT field name length of -8. (MAT data at byte 192)"},
      {"compressed", header + compressedElement(element),
       "MAT field name length of -8. (MAT data at byte 64 of the data inflated from byte 128)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream in(c.bytes);
    // Reading starts at the stream's position, while the offsets in messages count from the start
    // of the stream.
    in.seekg(128);
    try {
      deserializeElement(in);
      ADD_FAILURE() << "read";
    } catch (const VQException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST_F(MATReader, NestingAndInflationAreBounded) {
  // Cells nested 100 deep.
  std::string element = matrix(Bytes().flags(mxDOUBLE_CLASS).dims(0, 0).name("").tag(miDOUBLE, 0));
  // Each pass wraps the element so far in a 1 x 1 cell, so the double ends up inside 100 cells.
  for (int i = 0; i < 100; ++i) element = matrix(Bytes().flags(mxCELL_CLASS).dims(1, 1).name("").raw(element));
  EXPECT_EQ(readError(element).rfind("MAT elements nested too deeply.", 0), 0u);
  MATReadLimits deep;
  deep.maxDepth = 200;
  EXPECT_NO_THROW(read(element, deep));

  // A small compressed element that inflates to far more than allowed.
  Bytes bomb;
  // The dimensions match the 16 MiB of zeros, so the limit on inflated bytes is the only reason to
  // refuse this element.
  bomb.flags(mxUINT8_CLASS).dims(1, 16 << 20).name("b").tag(miUINT8, 16u << 20).raw(std::string(16u << 20, '\0'));
  const std::string z = compressedElement(matrix(bomb));
  EXPECT_LT(z.size(), 200000u);
  MATReadLimits small;
  small.maxInflatedBytes = 1 << 20;
  EXPECT_EQ(readError(z, small).rfind("Compressed MAT element inflates to more than 1048576 bytes.", 0), 0u);
}

// Every prefix of a valid file fails cleanly; random damage never crashes or
// reads past the input (the sanitizers watch).
TEST_F(MATReader, TruncatedAndDamagedInputEndInErrors) {
  auto s = std::make_shared<MATStruct>("s", 1, 2, std::vector<std::string>{"a", "b"});
  std::vector<double> values{1.5, -2, 3};
  s->addElement(0, 0, 0, std::make_shared<MATArray<double>>("v", 1, 3, mxDOUBLE_CLASS, values));
  s->addElement(0, 1, 1, std::make_shared<MATCell>("c", 1, 2));
  const std::string whole = written(*s);
  const std::string zipped = compressedElement(whole);
  for (const std::string& valid : {whole, zipped}) {
    // The loop starts with empty input and stops one byte before the full length, because the
    // whole element is valid.
    for (std::size_t n = 0; n < valid.size(); ++n) {
      EXPECT_THROW(read(valid.substr(0, n)), VQException) << "prefix of " << n << " bytes";
    }
  }
  // A fixed seed gives the same damage on each run, so a failing round can be repeated.
  std::mt19937 random(20261217);
  for (int round = 0; round < 20000; ++round) {
    // Odd rounds damage the plain bytes and reach the element parser directly; even rounds go
    // through zlib, whose checksum stops much of the damage.
    std::string damaged = round % 2 ? whole : zipped;
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) damaged[random() % damaged.size()] = static_cast<char>(random());
    try {
      // The result is not checked, since damage to a value or a name can still give a readable
      // element. Exceptions other than VQException fail the test.
      read(damaged);
    } catch (const VQException&) {
    }
  }
}

}  // namespace
}  // namespace norvex
