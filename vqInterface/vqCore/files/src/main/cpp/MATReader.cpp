/*
 * Reads MAT data from a stream into a tree of elements. The public deserializeElement measures the
 * stream and wraps it in a MATInput, which tracks the offset, the current end and the nesting
 * depth, and puts the position into its error messages. The inner deserializeElement reads one tag
 * and hands over to the compressed, matrix or bare numeric reader; cells, structs and inflated
 * data call it again for their contents. Sizes are checked against the bytes remaining before
 * memory is reserved for them. Subelements have to be read in file order, as each one starts where
 * the previous one stopped.
 */
#include "MATReader.hpp"

#include "VQAPIException.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <sstream>
#include <streambuf>

namespace norvex {

namespace detail {

// The end saturates instead of wrapping: with start 128 and an unknown size given as the largest
// 64-bit number, the plain sum would be 127 and every read would fail.
MATInput::MATInput(std::istream& is, std::uint64_t available, const MATReadLimits& limits, std::string where,
                   unsigned depth, std::uint64_t start)
    : is_i(is),
      offset_i(start),
      end_i(available > std::numeric_limits<std::uint64_t>::max() - start ? std::numeric_limits<std::uint64_t>::max()
                                                                          : start + available),
      limits_i(limits),
      where_i(std::move(where)),
      depth_i(depth) {}

namespace {
// The where text brings its own leading space, as in "(MAT data at byte 16 of the data inflated
// from byte 128)".
std::string atOffset(const std::string& text, std::uint64_t at, const std::string& where) {
  std::ostringstream message;
  message << text << " (MAT data at byte " << at << where << ")";
  return message.str();
}
}  // namespace

void MATInput::failAt(const std::string& text, std::uint64_t at) const {
  throw VQException(atOffset(text, at, where_i));
}

void MATInput::failApiAt(const std::string& text, std::uint64_t at) const {
  throw VQAPIException(atOffset(text, at, where_i));
}

// Two limits apply: the current end, checked first, and the stream itself, which may run dry
// earlier when its size is unknown. In the second case the error names the first missing byte.
void MATInput::read(void* destination, std::uint64_t n) {
  if (n > remaining()) fail("MAT data end before the element's end.");
  // An empty read may come with a null destination, such as the data() of an empty vector, and
  // leaves the stream untouched.
  if (n == 0) return;
  is_i.read(static_cast<char*>(destination), static_cast<std::streamsize>(n));
  if (static_cast<std::uint64_t>(is_i.gcount()) != n) {
    failAt("MAT data end before the element's end.", offset_i + static_cast<std::uint64_t>(is_i.gcount()));
  }
  offset_i += n;
}

// Reads the bytes instead of seeking, so it also works on streams that cannot seek, and skipped
// bytes must really exist. 20 bytes go in steps of 8, 8 and 4.
void MATInput::skip(std::uint64_t n) {
  char scratch[8];
  while (n > 0) {
    const std::uint64_t step = std::min<std::uint64_t>(n, sizeof scratch);
    read(scratch, step);
    n -= step;
  }
}

// Moves the end inwards to n bytes from here and returns the old end, which the caller hands to
// restore() once done. The new end can't lie beyond the old one, so nested elements stay inside
// their parents.
std::uint64_t MATInput::narrow(std::uint64_t n, const char* what) {
  if (n > remaining()) fail(std::string(what) + " is longer than the data that hold it.");
  const std::uint64_t previous = end_i;
  end_i = offset_i + n;
  return previous;
}

// With maxDepth 3 and a start depth of 0, the fourth nested element is refused. This bounds the
// recursion, and with it the use of the call stack.
void MATInput::enter() {
  if (depth_i >= limits_i.maxDepth) fail("MAT elements nested too deeply.");
  ++depth_i;
}

// Stops early at the first nonzero byte or at the end of the data, so it takes at most n bytes and
// accepts data with or without padding.
void MATInput::skipZeroPadding(std::uint64_t n) {
  while (n > 0 && remaining() > 0 && is_i.peek() == 0) {
    skip(1);
    --n;
  }
}

}  // namespace detail

using detail::MATInput;

namespace {

// In the small form the upper half of a tag's first word holds the byte count, which is zero in
// the ordinary form because type codes fit in the lower half.
constexpr std::uint32_t kSmallFormMask = 0xFFFF0000u;

// Values of an array: rows x cols, checked against the bytes that can hold
// them (the small form holds at most 4). width 0: members, counted by caller.
std::uint64_t checkedCount(MATInput& in, std::int32_t rows, std::int32_t cols, std::size_t width,
                           bool smallForm = false) {
  if (rows < 0 || cols < 0) in.fail("Negative MAT array dimension.");
  // Two non-negative 32-bit factors can't overflow 64 bits. The test below divides instead of
  // multiplying for the same reason: 3 x 4 values of 8 bytes with 90 bytes left compare 12 with 90
  // / 8 = 11 and are refused.
  const std::uint64_t count = static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols);
  const std::uint64_t available = smallForm ? 4 : in.remaining();
  if (width != 0 && count > available / width) in.fail("MAT array larger than its data.");
  return count;
}

// Element size of a numeric type code, refused at the reader's position.
std::size_t valueSizeAt(MATInput& in, std::uint32_t type) {
  try {
    return MATTag::valueSize(type);
  } catch (const VQException& e) {
    in.fail(e.what());
  }
}

// The data of an array element, from a small-form tag or the stream.
void readData(MATInput& in, const MATTag& tag, void* destination, std::uint64_t bytes) {
  if (tag.isCompressed()) {
    const std::uint32_t word = tag.smallData();
    std::memcpy(destination, &word, static_cast<std::size_t>(std::min<std::uint64_t>(bytes, 4)));
    return;
  }
  in.read(destination, bytes);
  in.skip(matPadding(bytes));
}

// A new element holds just its flags. Anything more means deserialize already ran, and a second
// run would append its parts again and shift the fixed indices.
void requireOnlyFlags(MATInput& in, const std::vector<MATElementPtr>& elements) {
  if (elements.size() != 1) in.fail("MAT element read twice.");
}

// Dimensions and name, the first two subelements of every matrix.
void readDimensionsAndName(MATInput& in, std::vector<MATElementPtr>& elements, std::int32_t dims[2]) {
  auto dimensions = std::make_shared<MATDimension>();
  dimensions->deserialize(in);
  auto name = std::make_shared<MATName>();
  name->deserialize(in);
  dims[0] = dimensions->dims_i[0];
  dims[1] = dimensions->dims_i[1];
  elements.push_back(dimensions);
  elements.push_back(name);
}

// Member elements of a cell or struct: each is at least a tag.
void readMembers(MATInput& in, std::vector<MATElementPtr>& elements, std::uint64_t count) {
  // A tag takes 8 bytes, so 100 remaining bytes can hold at most 12 members. Checking this first
  // keeps a wrong count from reserving a huge vector.
  if (count > in.remaining() / 8) in.fail("MAT element holds more members than its data.");
  elements.reserve(elements.size() + static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) elements.push_back(detail::deserializeElement(in));
}

// Reads values in their stored type and widens them. The output must already have its final size,
// since that decides how many values are read. The integer types used here convert to double
// exactly.
template <class Stored>
void convertStored(MATInput& in, const MATTag& tag, std::vector<double>& out) {
  std::vector<Stored> stored(out.size());
  readData(in, tag, stored.data(), stored.size() * sizeof(Stored));
  std::copy(stored.begin(), stored.end(), out.begin());
}

MATElementPtr readCompressed(MATInput& in, const MATTag& tag) {
  // The 8-byte tag was just read, so this is where it began; errors in the inflated data refer to
  // this position.
  const std::uint64_t start = in.offset() - 8;
  if (tag.bytes() > in.remaining()) in.fail("Compressed MAT element is longer than the data that hold it.");
  std::vector<std::uint8_t> compressed(tag.bytes());
  in.read(compressed.data(), compressed.size());
  // Writers do not pad compressed elements; zero bytes here can only be
  // padding, since no tag starts with a zero byte.
  in.skipZeroPadding(matPadding(tag.bytes()));
  std::vector<std::uint8_t> inflated;
  try {
    decompressVector(compressed, inflated, in.limits().maxInflatedBytes);
  } catch (const VQAPIException& e) {
    in.failApiAt(e.what(), start);
  } catch (const VQException& e) {
    in.failAt(e.what(), start);
  }
  // Assigning an empty vector gives the memory back before the elements are built; clear() would
  // keep the capacity.
  compressed = std::vector<std::uint8_t>();
  VQLOG(status) << "Decompressed data from size " << tag.bytes() << " to " << inflated.size();

  // Lets an istream read the inflated bytes in place, without a copy. It only has a get area, so
  // reading past the last byte gives end of file, and the vector must not change while it is in
  // use.
  struct MemoryBuffer : std::streambuf {
    explicit MemoryBuffer(std::vector<std::uint8_t>& bytes) {
      char* begin = reinterpret_cast<char*>(bytes.data());
      setg(begin, begin, begin + bytes.size());
    }
  } buffer(inflated);
  std::istream stream(&buffer);
  // The inner reader counts its offsets within the inflated data but continues at the outer depth,
  // so wrapping elements in further compression does not get around maxDepth.
  MATInput inner(stream, inflated.size(), in.limits(),
                 " of the data inflated from byte " + std::to_string(start) + in.where(), in.depth());
  // With no data the loop below would not run, and a null element would be returned.
  if (inflated.empty()) inner.fail("Compressed MAT element holds no element.");
  MATElementPtr element;
  while (inner.remaining() > 0) element = detail::deserializeElement(inner);
  return element;
}

}  // namespace

// ---- tags and subelements

void MATTag::deserialize(MATInput& in) {
  // Both forms take 8 bytes. A first word of 0x00020004 is the small form with type 4 and 2 bytes
  // of data, held in the second word; 0x00000004 is the ordinary form, with the second word as
  // byte count.
  std::uint32_t words[2];
  in.read(words, sizeof words);
  if ((words[0] & kSmallFormMask) != 0) {
    type_i = words[0] & 0xFFFFu;
    bytes_i = words[0] >> 16;
    compressed_i = true;
    smallData_i = words[1];
    // The second word is the only room for small data, so a larger count can't be true.
    if (bytes_i > 4) in.fail("Small MAT data element of more than 4 bytes.");
  } else {
    type_i = words[0];
    bytes_i = words[1];
    compressed_i = false;
    smallData_i = 0;
  }
  VQLOG(status) << "Deserialized MATTag: Type: " << static_cast<MATType_enum>(type_i) << ", bytes: " << bytes_i
                << ", compressed: " << (compressed_i ? 1 : 0) << ", zipped: " << (type_i == miCOMPRESSED ? 1 : 0)
                << ".";
}

void MATFlags::deserialize(MATInput& in) {
  headerTag_i.deserialize(in);
  if (headerTag_i.getType() != miUINT32 || headerTag_i.isCompressed() || headerTag_i.bytes() != 8) {
    in.fail("MAT array flags of a wrong type.");
  }
  std::uint32_t words[2];
  in.read(words, sizeof words);
  // The constructor decodes the flag word, so the bit layout isn't repeated here. The fields are
  // copied one by one to keep the tag just read.
  const MATFlags decoded(words[0]);
  flags_i = decoded.flags_i;
  logical_i = decoded.logical_i;
  global_i = decoded.global_i;
  complex_i = decoded.complex_i;
  nzmax_i = words[1];
  VQLOG(status) << "Deserialized MATFlags: Type: " << static_cast<MATArrayType_enum>(classCode())
                << ", complex: " << complex_i << ", global: " << global_i << ", logical: " << logical_i << ".";
}

void MATDimension::deserialize(MATInput& in) {
  VQLOG(status) << "Deserializing MATDimensions.";
  headerTag_i.deserialize(in);
  if (headerTag_i.isCompressed()) in.fail("Not yet supported.");
  if (headerTag_i.getType() != miINT32) in.fail("MAT dimensions of a wrong type.");
  // Two 32-bit dimensions fill 8 bytes and need no padding; a third would make it 12, which is
  // refused here.
  if (headerTag_i.bytes() != 8) in.fail("MAT arrays of more than two dimensions are not supported.");
  in.read(dims_i, sizeof dims_i);
}

void MATName::deserialize(MATInput& in) {
  VQLOG(status) << "Deserializing MATName.";
  headerTag_i.deserialize(in);
  if (headerTag_i.getType() != miINT8) in.fail("MAT array name of a wrong type.");
  // Comes before the string is sized, so a wrong length can't trigger a large allocation.
  if (headerTag_i.bytes() > in.remaining()) in.fail("MAT array name longer than its data.");
  name_i.assign(headerTag_i.bytes(), '\0');
  readData(in, headerTag_i, name_i.data(), name_i.size());
  padBytes_i = matPadding(name_i.size());
}

void MATFieldNameLength::deserialize(MATInput& in) {
  MATNumeric<int> value(miINT32);
  // The tag is read here first because its type may be any code of the width of int, while the
  // body reader takes the tag as an argument.
  MATTag tag;
  tag.deserialize(in);
  if (valueSizeAt(in, tag.getType()) != sizeof(int)) in.fail("MAT field name length of a wrong type.");
  value.deserializeBody(tag, in);
  if (value.data_i.size() != 1) in.fail("MAT field name length holds more than one value.");
  // MATFieldNames divides by this length, so zero must not get through; a negative one would turn
  // into a huge unsigned number.
  if (value.data_i[0] <= 0) in.fail("MAT field name length of " + std::to_string(value.data_i[0]) + ".");
  length_i = static_cast<std::uint32_t>(value.data_i[0]);
  // The element describes itself in the small form from here on, whichever form was read.
  headerTag_i = MATTag::smallForm(miINT32, 4, length_i);
  VQLOG(status) << "Deserialized MATFieldNameLength: " << length_i << ".";
}

// length_i has to be set by the caller beforehand; MATStruct copies it from the element read just
// before. The names lie in slots of that length, so 96 bytes with a length of 32 are three names,
// and 0 bytes are none.
void MATFieldNames::deserialize(MATInput& in) {
  if (!names_i.empty()) in.fail("MAT field names read twice.");
  if (length_i == 0) in.fail("MAT field name length of 0.");
  headerTag_i.deserialize(in);
  const std::uint64_t bytes = headerTag_i.bytes();
  if (bytes % length_i != 0) in.fail("MAT field names do not fill whole names.");
  // Small-form data are already in the tag, so the bytes remaining say nothing about them.
  if (bytes > in.remaining() && !headerTag_i.isCompressed()) in.fail("MAT field names longer than their data.");
  std::string all(bytes, '\0');
  readData(in, headerTag_i, all.data(), all.size());
  for (std::uint64_t at = 0; at < bytes; at += length_i) {
    const std::string slot = all.substr(at, length_i);
    // A name ends at its first zero byte. If it fills the slot without one, find() returns npos
    // and substr() keeps the whole slot.
    names_i.push_back(slot.substr(0, slot.find('\0')));
  }
  padBytes_i = matPadding(bytes);
  VQLOG(status) << "Deserialized MATFieldNames.";
  for (const auto& name : names_i) VQLOG(status) << name;
}

template <class T>
void MATNumeric<T>::deserialize(MATInput& in) {
  VQLOG(status) << "Deserializing MATNumeric.";
  MATTag tag;
  tag.deserialize(in);
  deserializeBody(tag, in);
}

// Separate from deserialize so that callers which had to look at the tag first can pass it on. The
// stored width must equal that of T: for a 4-byte T, 12 bytes give three values and 10 are
// refused.
template <class T>
void MATNumeric<T>::deserializeBody(const MATTag& tag, MATInput& in) {
  headerTag_i = tag;
  const std::size_t width = valueSizeAt(in, tag.getType());
  if (width != sizeof(T)) in.fail("MAT numeric data of a wrong type.");
  if (tag.bytes() % width != 0) in.fail("MAT numeric data do not fill whole values.");
  if (!tag.isCompressed() && tag.bytes() > in.remaining()) in.fail("MAT numeric data longer than their data.");
  data_i.assign(tag.bytes() / width, T());
  dataBytes_i = tag.bytes();
  readData(in, tag, data_i.data(), dataBytes_i);
  // Values in a small-form tag have no padding behind them.
  padBytes_i = tag.isCompressed() ? 0 : matPadding(dataBytes_i);
}

// ---- arrays, cells and structs

template <class T>
void MATArray<T>::deserialize(MATInput& in) {
  VQLOG(status) << "Deserializing MATArray.";
  requireOnlyFlags(in, elements_i);
  std::int32_t dims[2];
  readDimensionsAndName(in, elements_i, dims);
  dataTag_i.deserialize(in);
  // The count is checked against the data before the vector is sized. Small-form data are measured
  // against the tag's 4 bytes instead of the stream.
  const std::uint64_t count = checkedCount(in, dims[0], dims[1], sizeof(T), dataTag_i.isCompressed());
  data_i.assign(static_cast<std::size_t>(count), T());
  dataBytes_i = static_cast<std::size_t>(count * sizeof(T));
  // The declared size must match exactly: a 2 x 3 array of a 4-byte type needs 24 bytes.
  if (dataTag_i.bytes() != dataBytes_i) in.fail("MAT array data size differs from its dimensions.");
  readData(in, dataTag_i, data_i.data(), dataBytes_i);
  padBytes_i = matPadding(dataBytes_i);
}

// Arrays of class double may be stored in a smaller integer type, so the tag decides the width
// read from the data, while memory holds doubles. A 2 x 3 array stored as miINT16 has 12 bytes in
// the data and 48 in data_i.
template <>
void MATArray<double>::deserialize(MATInput& in) {
  VQLOG(status) << "Deserializing MATArray.";
  requireOnlyFlags(in, elements_i);
  std::int32_t dims[2];
  readDimensionsAndName(in, elements_i, dims);
  dataTag_i.deserialize(in);
  const std::uint32_t stored = dataTag_i.getType();
  std::size_t width = 0;
  switch (stored) {
    case miDOUBLE: width = 8; break;
    case miUINT8: width = 1; break;
    case miINT16:
    case miUINT16: width = 2; break;
    case miINT32: width = 4; break;
    // Refused before the data are touched; the position given is the start of the data tag.
    default: in.failApiAt("Unsupported compression method of double values.", in.offset() - 8);
  }
  const std::uint64_t count = checkedCount(in, dims[0], dims[1], width, dataTag_i.isCompressed());
  if (dataTag_i.bytes() != count * width) in.fail("MAT array data size differs from its dimensions.");
  data_i.assign(static_cast<std::size_t>(count), 0.0);
  // This is the size in memory, not the stored one checked above.
  dataBytes_i = static_cast<std::size_t>(count * 8);
  switch (stored) {
    case miDOUBLE: readData(in, dataTag_i, data_i.data(), dataBytes_i); break;
    case miUINT8: convertStored<std::uint8_t>(in, dataTag_i, data_i); break;
    case miINT16: convertStored<std::int16_t>(in, dataTag_i, data_i); break;
    case miUINT16: convertStored<std::uint16_t>(in, dataTag_i, data_i); break;
    // Only miINT32 arrives here, as the first switch refused the other codes. A type added there
    // needs its own case here.
    default: convertStored<std::int32_t>(in, dataTag_i, data_i); break;
  }
  padBytes_i = matPadding(dataBytes_i);
}

void MATString::deserialize(MATInput& in) {
  VQLOG(status) << "Deserializing MATString.";
  in.fail("Not yet supported.");
}

void MATLogicArray<bool>::deserialize(MATInput& in) {
  VQLOG(status) << "Deserializing MATLogicArray.";
  in.fail("Not yet supported.");
}

void MATCell::deserialize(MATInput& in) {
  VQLOG(status) << "Deserializing MATCell.";
  requireOnlyFlags(in, elements_i);
  std::int32_t dims[2];
  readDimensionsAndName(in, elements_i, dims);
  // Flags, dimensions and name take indices 0 to 2, so the members begin at 3.
  firstElement_i = 3;
  // Width 0 because members vary in size; readMembers bounds their number instead. A 2 x 3 cell
  // has 6.
  readMembers(in, elements_i, checkedCount(in, dims[0], dims[1], 0));
}

void MATStruct::deserialize(MATInput& in) {
  VQLOG(status) << "Deserializing MATStruct.";
  requireOnlyFlags(in, elements_i);
  auto dimensions = std::make_shared<MATDimension>();
  dimensions->deserialize(in);
  auto name = std::make_shared<MATName>();
  name->deserialize(in);
  auto length = std::make_shared<MATFieldNameLength>();
  length->deserialize(in);
  auto names = std::make_shared<MATFieldNames>();
  // The names can't be split without the length, so it is handed over before they are read.
  names->length_i = length->length_i;
  names->deserialize(in);
  elements_i.insert(elements_i.end(), {dimensions, name, length, names});
  // Flags, dimensions, name, name length and field names come before the first member.
  firstElement_i = 5;
  const std::uint64_t structs = checkedCount(in, dimensions->dims_i[0], dimensions->dims_i[1], 0);
  const std::uint64_t fields = names->names_i.size();
  // Keeps the product below from wrapping to a small number that readMembers would accept. A 1 x 2
  // struct with 3 fields has 6 members; without fields there are none, and the division is
  // skipped.
  if (fields != 0 && structs > std::numeric_limits<std::uint64_t>::max() / fields) {
    in.fail("MAT element holds more members than its data.");
  }
  readMembers(in, elements_i, structs * fields);
}

// ---- element creation and the entry point

MATElementPtr createElement(const std::shared_ptr<MATFlags>& flags) {
  // The new element holds just the flags; its deserialize reads the rest. readMatrix catches the
  // exception for other classes and adds the position.
  switch (flags->classCode()) {
    case mxCELL_CLASS: return std::make_shared<MATCell>(flags);
    case mxSTRUCT_CLASS: return std::make_shared<MATStruct>(flags);
    case mxCHAR_CLASS: return std::make_shared<MATString>(flags);
    case mxDOUBLE_CLASS: return std::make_shared<MATArray<double>>(flags);
    case mxSINGLE_CLASS: return std::make_shared<MATArray<float>>(flags);
    case mxINT8_CLASS: return std::make_shared<MATArray<signed char>>(flags);
    case mxUINT8_CLASS: return std::make_shared<MATArray<unsigned char>>(flags);
    case mxINT16_CLASS: return std::make_shared<MATArray<short>>(flags);
    case mxUINT16_CLASS: return std::make_shared<MATArray<unsigned short>>(flags);
    case mxINT32_CLASS: return std::make_shared<MATArray<int>>(flags);
    case mxUINT32_CLASS: return std::make_shared<MATArray<unsigned int>>(flags);
    case mxINT64_CLASS: return std::make_shared<MATArray<long>>(flags);
    case mxUINT64_CLASS: return std::make_shared<MATArray<unsigned long>>(flags);
    default: throw VQException("Not yet implemented.");
  }
}

MATElementPtr createElement(const MATTag& tag) {
  // Covers bare numeric data only, since matrices and compressed elements are told apart before
  // this is called.
  switch (tag.getType()) {
    case miINT8: return std::make_shared<MATNumeric<signed char>>(miINT8);
    case miUINT8: return std::make_shared<MATNumeric<unsigned char>>(miUINT8);
    case miINT16: return std::make_shared<MATNumeric<short>>(miINT16);
    case miUINT16: return std::make_shared<MATNumeric<unsigned short>>(miUINT16);
    case miINT32: return std::make_shared<MATNumeric<int>>(miINT32);
    case miUINT32: return std::make_shared<MATNumeric<unsigned int>>(miUINT32);
    case miSINGLE: return std::make_shared<MATNumeric<float>>(miSINGLE);
    case miDOUBLE: return std::make_shared<MATNumeric<double>>(miDOUBLE);
    case miINT64: return std::make_shared<MATNumeric<long>>(miINT64);
    case miUINT64: return std::make_shared<MATNumeric<unsigned long>>(miUINT64);
    default: throw VQException("Not yet implemented.");
  }
}

namespace {

// The cast is unchecked: the element must come from createElement for this same tag, so that its
// type really is MATNumeric<T>.
template <class T>
void readNumericBody(const MATElementPtr& element, const MATTag& tag, MATInput& in) {
  static_cast<MATNumeric<T>&>(*element).deserializeBody(tag, in);
}

// The cases must pair type codes with C++ types just as createElement(const MATTag&) does. Other
// codes have already failed there, so the default stands for miUINT64 alone; a code added there
// but not here would be cast to the wrong type.
void readBareNumeric(const MATElementPtr& element, const MATTag& tag, MATInput& in) {
  switch (tag.getType()) {
    case miINT8: return readNumericBody<signed char>(element, tag, in);
    case miUINT8: return readNumericBody<unsigned char>(element, tag, in);
    case miINT16: return readNumericBody<short>(element, tag, in);
    case miUINT16: return readNumericBody<unsigned short>(element, tag, in);
    case miINT32: return readNumericBody<int>(element, tag, in);
    case miUINT32: return readNumericBody<unsigned int>(element, tag, in);
    case miSINGLE: return readNumericBody<float>(element, tag, in);
    case miDOUBLE: return readNumericBody<double>(element, tag, in);
    case miINT64: return readNumericBody<long>(element, tag, in);
    default: return readNumericBody<unsigned long>(element, tag, in);
  }
}

MATElementPtr readMatrix(MATInput& in, const MATTag& tag) {
  // While narrowed, no part of the element can read beyond its declared size, even if its own
  // counts say so.
  const std::uint64_t outerEnd = in.narrow(tag.bytes(), "MAT element");
  auto flags = std::make_shared<MATFlags>();
  flags->deserialize(in);
  // The array readers take a single block of values, so an imaginary part would otherwise be
  // dropped silently by the skip below.
  if (flags->complex_i) in.fail("Complex MAT arrays are not supported.");
  MATElementPtr element;
  try {
    element = createElement(flags);
  } catch (const VQException& e) {
    in.fail(e.what());
  }
  element->deserialize(in);
  // Whatever the element's own parts left of its declared size is skipped,
  // so the next element is read where the file puts it.
  in.skip(in.remaining());
  // Comes after the skip, which relies on the narrowed end to know where the element stops.
  in.restore(outerEnd);
  return element;
}

}  // namespace

namespace detail {

MATElementPtr deserializeElement(MATInput& in) {
  in.enter();
  MATTag tag;
  tag.deserialize(in);
  MATElementPtr element;
  // Two meanings meet here: isCompressed() tells that the tag is in the small form, while the type
  // miCOMPRESSED marks zlib data. A zlib element therefore needs an ordinary tag of that type.
  if (tag.getType() == miCOMPRESSED && !tag.isCompressed()) {
    element = readCompressed(in, tag);
  } else if (tag.isCompressed()) {
    in.failAt("Not yet implemented.", in.offset() - 8);
  } else if (tag.getType() == miMATRIX) {
    element = readMatrix(in, tag);
  } else {
    try {
      element = createElement(tag);
    } catch (const VQException& e) {
      in.failAt(e.what(), in.offset() - 8);
    }
    readBareNumeric(element, tag, in);
  }
  // Reached only on success; after an exception the depth stays raised, as the reader isn't used
  // further.
  in.leave();
  return element;
}

}  // namespace detail

// Reads one element from the current position, where a tag must start; a file header has to be
// consumed before. The size comes from seeking to the end and back. If the stream can't tell its
// position, the size counts as unlimited and a short read reveals the end.
MATElementPtr deserializeElement(std::istream& is, const MATReadLimits& limits) {
  std::uint64_t available = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t start = 0;
  const std::istream::pos_type here = is.tellg();
  if (here != std::istream::pos_type(-1)) {
    // Starting at the stream's own position makes errors name bytes of the whole stream, not of
    // this element.
    start = static_cast<std::uint64_t>(here);
    is.seekg(0, std::ios::end);
    const std::istream::pos_type end = is.tellg();
    is.seekg(here);
    if (end != std::istream::pos_type(-1) && end >= here) available = static_cast<std::uint64_t>(end - here);
  }
  MATInput in(is, available, limits, "", 0, start);
  return detail::deserializeElement(in);
}

// Appends to output, so bytes already in it count towards maxBytes. Reaching the limit exactly is
// allowed.
void decompressVector(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output,
                      std::uint64_t maxBytes) {
  // zlib takes the input length as uInt, and a longer one would be cut by the cast below.
  if (input.size() > std::numeric_limits<uInt>::max()) throw VQException("Compressed MAT element too large.");
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) throw VQAPIException("InflateInit failed while decompressing.");
  // The cast only satisfies zlib's parameter type; inflate does not write to its input.
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  unsigned char window[0x8000];
  int result = Z_OK;
  // Each round yields up to 32768 bytes, so 80000 come as 32768, 32768 and 14464. Input that stops
  // too early makes inflate return an error once it can't progress, which ends the loop.
  do {
    stream.next_out = window;
    stream.avail_out = sizeof window;
    result = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = sizeof window - stream.avail_out;
    // Checked before the insert, so the output never grows past the limit, however far the data
    // would expand.
    if (output.size() + produced > maxBytes) {
      inflateEnd(&stream);
      throw VQException("Compressed MAT element inflates to more than " + std::to_string(maxBytes) + " bytes.");
    }
    output.insert(output.end(), window, window + produced);
  } while (result == Z_OK);
  // Copied before inflateEnd releases the stream's state.
  const std::string message = stream.msg != nullptr ? stream.msg : "";
  inflateEnd(&stream);
  // Only Z_STREAM_END means that the data were complete and their checksum matched.
  if (result != Z_STREAM_END) {
    throw VQAPIException("Error during zlib decompression: (" + std::to_string(result) + ") " + message);
  }
}

// The template bodies are in this source file, so each type used elsewhere must be instantiated
// here. The list matches the types createElement makes for bare numeric data.
#define NORVEX_MAT_READERS(T)                          \
  template void MATNumeric<T>::deserialize(MATInput&); \
  template void MATNumeric<T>::deserializeBody(const MATTag&, MATInput&);
NORVEX_MAT_READERS(signed char)
NORVEX_MAT_READERS(unsigned char)
NORVEX_MAT_READERS(short)
NORVEX_MAT_READERS(unsigned short)
NORVEX_MAT_READERS(int)
NORVEX_MAT_READERS(unsigned int)
NORVEX_MAT_READERS(float)
NORVEX_MAT_READERS(double)
NORVEX_MAT_READERS(long)
NORVEX_MAT_READERS(unsigned long)
#undef NORVEX_MAT_READERS
template void MATArray<signed char>::deserialize(MATInput&);
template void MATArray<unsigned char>::deserialize(MATInput&);
template void MATArray<short>::deserialize(MATInput&);
template void MATArray<unsigned short>::deserialize(MATInput&);
template void MATArray<int>::deserialize(MATInput&);
template void MATArray<unsigned int>::deserialize(MATInput&);
// There is no such line for double, because its full specialization above is already an ordinary
// definition.
template void MATArray<float>::deserialize(MATInput&);
template void MATArray<long>::deserialize(MATInput&);
template void MATArray<unsigned long>::deserialize(MATInput&);

}  // namespace norvex
