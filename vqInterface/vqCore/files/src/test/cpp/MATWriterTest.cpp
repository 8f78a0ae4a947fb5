// Byte-exact layout of written MAT elements and files.

#include "MATElements.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {
namespace {

using Bytes = std::vector<unsigned>;

// Bytes are shown in groups of 8, the format's alignment, so a failed comparison points to the
// part that differs.
std::string hex(const std::string& bytes) {
  std::ostringstream out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    static const char digits[] = "0123456789abcdef";
    // Without this cast a byte such as 0xe9 could be negative where char is signed, and b >> 4
    // would index outside digits.
    const auto b = static_cast<unsigned char>(bytes[i]);
    out << (i == 0 ? "" : (i % 8 == 0 ? " | " : " ")) << digits[b >> 4] << digits[b & 15];
  }
  return out.str();
}

std::string bytesOf(const Bytes& values) {
  std::string out;
  // Values must lie in 0 to 255, as the cast keeps only the low byte.
  for (unsigned v : values) out.push_back(static_cast<char>(v));
  return out;
}

// What a finished element writes (names of nested elements kept).
std::string serialized(MATBase& element) {
  // Size counts are refreshed before writing; size() gives the current length once this has run.
  element.updateBytes();
  std::ostringstream out;
  element.serialize(out);
  return out.str();
}

// What a file holds after its 128-byte header.
std::string fileBody(MATBase& root) {
  std::ostringstream out;
  // This takes the path of a real file: the fields of a 1 x 1 root become the variables, and names
  // below them are emptied. serialized() does neither.
  writeMATFile(out, root);
  const std::string file = out.str();
  EXPECT_GE(file.size(), 128u);
  // substr throws if the file is shorter than 128 bytes, so a missing header ends the test here
  // even though the check above lets it go on.
  return file.substr(128);
}

std::shared_ptr<MATArray<double>> doubles(const std::string& name, std::vector<double> values) {
  // The array is a row, 1 x n. It takes over the contents of values, which is this function's own
  // copy, so callers can pass a plain list.
  return std::make_shared<MATArray<double>>(name, 1, values.size(), mxDOUBLE_CLASS, values);
}

TEST(MATWriter, FileHeader) {
  std::ostringstream out;
  writeMATHeader(out);
  const std::string header = out.str();
  ASSERT_EQ(header.size(), 128u);
  EXPECT_EQ(header.substr(0, 38), "MATLAB 5.0 MAT-file, Created by vqHTTP");
  // The text starts at byte 0 and the version at byte 124, so 38 + 86 = 124 accounts for
  // everything between.
  EXPECT_EQ(header.substr(38, 86), std::string(86, ' ')) << "text padded with blanks, then 8 blank offset bytes";
  // The version 0x0100 is stored low byte first, and the bytes "IM" mark the file as
  // little-endian.
  EXPECT_EQ(hex(header.substr(124)), "00 01 49 4d");
}

TEST(MATWriter, WorkedExampleDoubleScalar) {
  // The root itself leaves no bytes: its field "x" becomes the variable and gives it its name,
  // 0x78, in place of "ignored".
  MATStruct root("root", 1, 1, std::vector<std::string>{"x"});
  root.addElement(0, 0, 0, doubles("ignored", {1.5}));
  // The count 0x40 is four parts of 16 bytes: flags, dimensions, name and data. The last 8 bytes
  // are 1.5, or 0x3ff8000000000000, low byte first.
  EXPECT_EQ(
      hex(fileBody(root)),
      hex(bytesOf({0x0e, 0, 0, 0, 0x40, 0, 0, 0, 0x06, 0, 0, 0, 0x08, 0, 0, 0, 0x06, 0, 0, 0, 0,    0, 0,    0,
                   0x05, 0, 0, 0, 0x08, 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0, 0,    0,
                   0x78, 0, 0, 0, 0,    0, 0, 0, 0x09, 0, 0, 0, 0x08, 0, 0, 0, 0,    0, 0, 0, 0,    0, 0xf8, 0x3f})));
}

TEST(MATWriter, WorkedExampleNestedStructWithSmallScalar) {
  auto s = std::make_shared<MATStruct>("s", 1, 1, std::vector<std::string>{"a"});
  s->addElement(0, 0, 0, std::make_shared<MATArray<unsigned char>>("a", static_cast<unsigned char>(7)));
  MATStruct root("root", 1, 1, std::vector<std::string>{"s"});
  root.addElement(0, 0, 0, s);
  const std::string body = fileBody(root);
  // 136 is the 8-byte tag plus 128: flags, dimensions and name take 48, the field name length 8,
  // the field names 16, and element a takes 8 + 48.
  EXPECT_EQ(body.size(), 136u);
  EXPECT_EQ(hex(body),
            hex(bytesOf({0x0e, 0, 0,    0, 0x80, 0, 0,    0,  // header tag
                         0x06, 0, 0,    0, 0x08, 0, 0,    0, 0x02, 0, 0,    0, 0, 0, 0,    0, 0x05, 0, 0,    0, 0x08, 0,
                         0,    0, 0x01, 0, 0,    0, 0x01, 0, 0,    0, 0x01, 0, 0, 0, 0x01, 0, 0,    0, 0x73, 0, 0,    0,
                         0,    0, 0,    0, 0x05, 0, 0x04, 0, 0x02, 0, 0,    0,                 // field-name length 2
                         0x01, 0, 0,    0, 0x02, 0, 0,    0, 0x61, 0, 0,    0, 0, 0, 0,    0,  // field names
                         0x0e, 0, 0,    0, 0x30, 0, 0,    0,                                   // element a
                         0x06, 0, 0,    0, 0x08, 0, 0,    0, 0x09, 0, 0,    0, 0, 0, 0,    0, 0x05, 0, 0,    0, 0x08, 0,
                         0,    0, 0x01, 0, 0,    0, 0x01, 0, 0,    0, 0x01, 0, 0, 0, 0,    0, 0,    0,  // emptied name
                         0x02, 0, 0x01, 0, 0x07, 0, 0,    0})));  // small-form data
}

// Element-level layouts: (what, element builder, expected bytes of a part of
// the serialised element at an offset).
struct LayoutCase {
  const char* what;
  // A function, so that the element is built inside the test, where an exception is reported
  // against its case.
  std::function<MATElementPtr()> build;
  // Counted from the element's own tag, so offset 0 is the type word.
  std::size_t offset;
  Bytes expected;
  // The length with tag and padding; it has to match both the bytes written and size().
  std::size_t totalSize;
};

// Offset 56 recurs because the tag (8), flags (16), dimensions (16) and a one-letter name (16)
// come first. What follows is the data part of an array, or the field name length of a struct.
const LayoutCase kLayouts[] = {
    {"empty name writes its tag alone", [] { return std::make_shared<MATName>(""); }, 0, {1, 0, 0, 0, 0, 0, 0, 0}, 8},
    {"8-character name has no padding",
     [] { return std::make_shared<MATName>("abcdefgh"); },
     0,
     {1, 0, 0, 0, 8, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'},
     16},
    {"9-character name is padded with 7 zero bytes",
     [] { return std::make_shared<MATName>("abcdefghi"); },
     8,
     {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0, 0, 0, 0, 0, 0, 0},
     24},
    {"struct without fields: length 1, field names tag alone",
     [] { return std::make_shared<MATStruct>("t", 1, 1, std::vector<std::string>{}); },
     56,
     {5, 0, 4, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
     72},
    {"field names a and abc: length 4, no padding",
     [] {
       // With 0 columns there are no members, so the field names end the element. The slot length
       // is the longest name plus its NUL, 3 + 1 = 4, and two slots take 8 bytes.
       return std::make_shared<MATStruct>("t", 1, 0, std::vector<std::string>{"a", "abc"});
     },
     56,
     {5, 0, 4, 0, 4, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 'a', 0, 0, 0, 'a', 'b', 'c', 0},
     80},
    {"all-zero doubles are stored as bytes",
     [] {
       // -0.0 compares equal to 0.0, so it counts as zero and its sign is not kept in the file.
       // Three values take 3 bytes and 5 of padding.
       return doubles("z", {0.0, -0.0, 0.0});
     },
     56,
     {2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     72},
    {"a NaN among zeros keeps doubles",
     [] {
       // NaN is not equal to zero, so one of them keeps the whole array in 8-byte form: 56 + 8 +
       // 16 = 80.
       return doubles("z", {0.0, NAN});
     },
     56,
     {9, 0, 0, 0, 16, 0, 0, 0},
     80},
    {"an empty double array has a byte data tag and no data",
     [] { return doubles("z", {}); },
     56,
     {2, 0, 0, 0, 0, 0, 0, 0},
     64},
    {"scalar 0.0: one zero byte and 7 padding bytes",
     [] { return doubles("z", {0.0}); },
     56,
     {2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     72},
    {"uint32 scalar in a small-form data element",
     [] { return std::make_shared<MATArray<unsigned int>>("u", 1u); },
     56,
     {6, 0, 4, 0, 1, 0, 0, 0},
     64},
    {"logical scalar: flags 0x209 and a small-form byte",
     [] { return std::make_shared<MATLogicArray<bool>>("b", true); },
     16,
     {0x09, 0x02, 0, 0, 0, 0, 0, 0},
     64},
    {"empty text: 1 x 0 char array with an empty uint16 data tag",
     [] { return std::make_shared<MATString>("t", ""); },
     24,
     {5, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
     64},
    {"text bytes above 0x7f widen to Latin-1 units",
     [] { return std::make_shared<MATString>("t", "A\xe9"); },
     56,
     {4, 0, 0, 0, 4, 0, 0, 0, 'A', 0, 0xe9, 0, 0, 0, 0, 0},
     72},
    {"int64 -1 keeps every byte",
     [] {
       // The constructor takes the values out of a named vector, so a braced list cannot be passed
       // in its place.
       std::vector<long> v{-1};
       return std::make_shared<MATArray<long>>("i", 1, 1, mxINT64_CLASS, v);
     },
     56,
     {12, 0, 0, 0, 8, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
     72},
};

TEST(MATWriter, ElementLayouts) {
  for (const auto& c : kLayouts) {
    SCOPED_TRACE(c.what);
    MATElementPtr element = c.build();
    const std::string bytes = serialized(*element);
    EXPECT_EQ(bytes.size(), c.totalSize);
    // This is valid only after serialized() has run updateBytes on the same element.
    EXPECT_EQ(element->size(), c.totalSize);
    EXPECT_EQ(bytes.size() % 8, 0u);
    // This must stop the test, because comparing a part that reaches past the end would only show
    // a shortened string.
    ASSERT_GE(bytes.size(), c.offset + c.expected.size());
    EXPECT_EQ(hex(bytes.substr(c.offset, c.expected.size())), hex(bytesOf(c.expected)));
  }
}

TEST(MATWriter, RootStructForms) {
  {
    MATStruct root("root", 1, 1, std::vector<std::string>{});
    // Each field of the root is one variable, so no fields means no variables; the header alone is
    // still a file.
    EXPECT_EQ(fileBody(root).size(), 0u) << "a field-less root writes nothing after the header";
  }
  {
    MATStruct root("root", 1, 1, std::vector<std::string>{"never"});
    const std::string body = fileBody(root);
    // The never filled field is the shared empty element, 0 x 0 uint8, empty name.
    EXPECT_EQ(hex(body.substr(0, 8)), "0e 00 00 00 30 00 00 00");
    // Byte 16 is where the flags' first word starts, after the element tag and the flags tag; 9 is
    // the uint8 class.
    EXPECT_EQ(hex(body.substr(16, 4)), "09 00 00 00");
    EXPECT_EQ(hex(body.substr(32, 8)), "00 00 00 00 00 00 00 00");
    // The name part has count 0: the shared element is not renamed to "never".
    EXPECT_EQ(hex(body.substr(40, 8)), "01 00 00 00 00 00 00 00");
    // The tag is 8 bytes and the count 0x30 covers flags 16, dimensions 16, the empty name 8 and
    // the empty data tag 8.
    EXPECT_EQ(body.size(), 56u);
  }
  {
    // Only a 1 x 1 root is split into variables. This one is written whole, so its own name "many"
    // appears, at 8 + 16 + 16 + 8 = 48.
    MATStruct root("many", 1, 2, std::vector<std::string>{"f"});
    const std::string body = fileBody(root);
    EXPECT_EQ(hex(body.substr(16, 4)), "02 00 00 00") << "a 1 x 2 struct is one variable";
    EXPECT_EQ(body.substr(48, 4), "many");
  }
}

TEST(MATWriter, NestedNamesAreEmptiedTopLevelNamesKept) {
  auto inner = std::make_shared<MATCell>("c", 1, 1);
  inner->addCell(0, 0, doubles("deep", {1.0}));
  auto top = std::make_shared<MATStruct>("top", 1, 1, std::vector<std::string>{"cell"});
  top->addElement(0, 0, 0, inner);
  MATStruct root("root", 1, 1, std::vector<std::string>{"var"});
  root.addElement(0, 0, 0, top);
  // Worked by hand: the variable keeps its name "var" and its field name
  // "cell"; the cell and the double inside it carry empty names.
  EXPECT_EQ(hex(fileBody(root)),
            hex(bytesOf({0x0e, 0, 0,    0, 0xb8, 0, 0, 0,  // variable: struct, 184 bytes
                         0x06, 0, 0,    0, 0x08, 0, 0, 0, 0x02, 0,   0,   0,   0,    0, 0,    0,  // struct class
                         0x05, 0, 0,    0, 0x08, 0, 0, 0, 0x01, 0,   0,   0,   0x01, 0, 0,    0,  // 1 x 1
                         0x01, 0, 0,    0, 0x03, 0, 0, 0, 'v',  'a', 'r', 0,   0,    0, 0,    0,  // name kept
                         0x05, 0, 0x04, 0, 0x05, 0, 0, 0,                                         // field-name length 5
                         0x01, 0, 0,    0, 0x05, 0, 0, 0, 'c',  'e', 'l', 'l', 0,    0, 0,    0,
                         0x0e, 0, 0,    0, 0x68, 0, 0, 0,  // field: cell, 104 bytes
                         0x06, 0, 0,    0, 0x08, 0, 0, 0, 0x01, 0,   0,   0,   0,    0, 0,    0,  // cell class
                         0x05, 0, 0,    0, 0x08, 0, 0, 0, 0x01, 0,   0,   0,   0x01, 0, 0,    0,
                         0x01, 0, 0,    0, 0,    0, 0, 0,  // "c" emptied
                         0x0e, 0, 0,    0, 0x38, 0, 0, 0,  // element: double, 56 bytes
                         0x06, 0, 0,    0, 0x08, 0, 0, 0, 0x06, 0,   0,   0,   0,    0, 0,    0,  // double class
                         0x05, 0, 0,    0, 0x08, 0, 0, 0, 0x01, 0,   0,   0,   0x01, 0, 0,    0,
                         0x01, 0, 0,    0, 0,    0, 0, 0,  // "deep" emptied
                         0x09, 0, 0,    0, 0x08, 0, 0, 0, 0,    0,   0,   0,   0,    0, 0xf0, 0x3f})));  // 1.0
}

TEST(MATWriter, MatrixConstructorTakesTheValues) {
  std::vector<int> values{1, 2, 3, 4, 5, 6};
  MATArray<int> array("m", 2, 3, mxINT32_CLASS, values);
  // The values are moved out rather than copied, so a caller that still needs them must keep its
  // own copy.
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(array.data_i.size(), 6u);
  // Six values of 4 bytes; the tag and padding are not counted.
  EXPECT_EQ(array.dataBytes_i, 24u);
}

TEST(MATWriter, RenamingAndRefusals) {
  MATFlags flags(mxDOUBLE_CLASS);
  flags.updateName("x");  // no name: nothing happens
  // Flags are an 8-byte tag and two words, with no room for a name.
  EXPECT_EQ(flags.size(), 16u);

  auto array = doubles("a", {1.0});
  array->updateName("longer_name");
  array->updateBytes();
  // The 11 characters are padded to 16, so the total is 8 + 16 + 16 + (8 + 16) + (8 + 8) = 80. The
  // size follows the new name once updateBytes has run.
  EXPECT_EQ(array->size(), 80u);

  std::vector<double> none;
  // 0 x 0 agrees with the empty vector, so the struct class is the reason for the refusal.
  EXPECT_THROW(MATArray<double>("s", 0, 0, mxSTRUCT_CLASS, none), VQException);
  std::vector<float> three(3);
  EXPECT_THROW(MATArray<float>("f", 2, 2, mxSINGLE_CLASS, three), VQException) << "rows * cols == raw.size()";
  std::vector<float> one(1);
  // One value fits 1 x 1, but a float has 4 bytes and the double class calls for 8.
  EXPECT_THROW(MATArray<float>("f", 1, 1, mxDOUBLE_CLASS, one), VQException) << "sizeof(T) == elSize";
  // A matrix is made of parts and has no single value size.
  EXPECT_THROW(MATTag(miMATRIX).valueSize(), VQException);

  MATStruct s("s", 1, 1, std::vector<std::string>{"a"});
  // The two range errors differ in type: a field index past the names gives std::out_of_range, a
  // row past the dimensions gives VQException.
  EXPECT_THROW(s.addElement(0, 0, 1, doubles("x", {1.0})), std::out_of_range);
  EXPECT_THROW(s.addElement(1, 0, 0, doubles("x", {1.0})), VQException);
}

// A dimension or element the format cannot hold is refused before anything
// is written (the tag counts have 32 bits, dimensions are signed 32-bit).
TEST(MATWriter, OversizedTreesAreRefusedBeforeWriting) {
  // 2147483648 is one more than a signed 32-bit dimension can hold; the next line shows that
  // 2147483647 is still accepted.
  EXPECT_THROW(MATDimension(std::size_t{1} << 31, 1), VQException);
  EXPECT_NO_THROW(MATDimension((std::size_t{1} << 31) - 1, 1));

  // 4100 references to one 1 MiB array: over 4 GiB of file, little memory.
  std::vector<double> values(131072, 1.0);
  auto big = std::make_shared<MATArray<double>>("big", 1, values.size(), mxDOUBLE_CLASS, values);
  auto cell = std::make_shared<MATCell>("c", 1, 4100);
  // Each cell holds a pointer to the same array, so memory stays near 1 MiB while the file size
  // adds up to 4100 x 1048576 = 4299161600 bytes, past the 32-bit limit of 4294967295.
  for (std::size_t i = 0; i < 4100; ++i) cell->addCell(0, i, big);
  MATStruct root("root", 1, 1, std::vector<std::string>{"c"});
  root.addElement(0, 0, 0, cell);
  std::ostringstream out;
  EXPECT_THROW(writeMATFile(out, root), VQException);
  // Not even the header may be there, so the size check has to come before the first write.
  EXPECT_TRUE(out.str().empty()) << "nothing is written";
}

}  // namespace
}  // namespace norvex
