/*
 * Builds MATLAB level 5 MAT-files as a tree of elements and writes them to a stream. Each element
 * has a header tag and may hold children in elements_i; for arrays these begin with flags,
 * dimensions and name, followed by the data or, for structures and cells, the nested elements.
 * Constructors fix the data tags and padding, but the byte counts in the header tags are set only
 * by updateBytes. finishMATTree must therefore run after the last change to the tree and before
 * serialize, as writeMATFile does. Large columns can stay in foreign storage and be fetched, or
 * handed to a sink, while writing.
 */
#include "MATElements.hpp"

#include "VQAPIException.hpp"
#include "VQException.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>

namespace norvex {

const char* const MATDescription = "MATLAB 5.0 MAT-file, Created by vqHTTP";

namespace {

constexpr std::uint64_t kMaxTagBytes = std::numeric_limits<std::uint32_t>::max();

// Writes the bytes as they lie in memory. This agrees with the byte order mark of writeMATHeader
// on a little-endian host.
void put32(std::ostream& os, std::uint32_t value) { os.write(reinterpret_cast<const char*>(&value), 4); }

// Writes in steps of at most 4096 bytes, so long runs need no allocation: 10000 zeros go out as
// 4096, 4096 and 1808.
void putZeros(std::ostream& os, std::uint64_t n) {
  static const char zeros[4096] = {};
  while (n > 0) {
    const std::uint64_t step = std::min<std::uint64_t>(n, sizeof zeros);
    os.write(zeros, static_cast<std::streamsize>(step));
    n -= step;
  }
}

// A broken precondition of the element model: a programming error, reported
// with the violated condition as text.
void require(bool condition, const char* text) {
  if (!condition) throw VQInternalException(text);
}

// The size of one value in memory and the type under which it is stored in the file.
struct ClassInfo {
  std::size_t elementSize;
  MATType_enum dataType;
};

// Covers the classes whose values form one plain block. Cells, structures, objects and sparse
// arrays end in the exception.
ClassInfo classInfo(MATArrayType_enum arrayClass) {
  switch (arrayClass) {
    case mxCHAR_CLASS: return {1, miINT8};
    case mxDOUBLE_CLASS: return {8, miDOUBLE};
    case mxSINGLE_CLASS: return {4, miSINGLE};
    case mxINT8_CLASS: return {1, miINT8};
    case mxUINT8_CLASS: return {1, miUINT8};
    case mxINT16_CLASS: return {2, miINT16};
    case mxUINT16_CLASS: return {2, miUINT16};
    case mxINT32_CLASS: return {4, miINT32};
    case mxUINT32_CLASS: return {4, miUINT32};
    case mxINT64_CLASS: return {8, miINT64};
    case mxUINT64_CLASS: return {8, miUINT64};
    default: throw VQException("Not supported data type for matrix.");
  }
}

// -0.0 compares equal to zero, NaN does not.
template <class T>
bool allZero(const std::vector<T>& values) {
  // True for an empty vector as well, so an empty double array is tagged miUINT8 with 0 bytes.
  return std::all_of(values.begin(), values.end(), [](T v) { return v == 0; });
}

std::shared_ptr<MATArray<unsigned char>> emptyElement() { return std::make_shared<MATArray<unsigned char>>(); }

// Cuts elements back to the fixed subelements and fills the positions after them. All positions
// share one empty element, so a position must be changed by replacing its pointer, as addElement
// and addCell do, not by altering the element it points to.
void fillWithEmpty(std::vector<MATElementPtr>& elements, std::size_t first, std::size_t positions) {
  const MATElementPtr empty = emptyElement();
  elements.resize(first);
  elements.insert(elements.end(), positions, empty);
}

// Tests by division before each multiplication, since the product itself would wrap unnoticed. The
// zero tests keep the division valid; any zero factor gives 0.
std::size_t checkedProduct(std::size_t a, std::size_t b, std::size_t c = 1) {
  if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a) throw VQException("Too many MAT elements.");
  const std::size_t ab = a * b;
  if (ab != 0 && c > std::numeric_limits<std::size_t>::max() / ab) throw VQException("Too many MAT elements.");
  return ab * c;
}

// The common start of an array in the file: its tag, then flags, dimensions and name, then the tag
// of the data. The caller adds the data and the padding.
void writeArrayHead(std::ostream& os, const MATTag& header, const std::vector<MATElementPtr>& children,
                    const MATTag& dataTag) {
  header.serialize(os);
  for (const auto& child : children) child->serialize(os);
  dataTag.serialize(os);
}

}  // namespace

std::ostream& operator<<(std::ostream& os, MATType_enum type) {
  switch (type) {
    case miINT8: return os << "miINT8";
    case miUINT8: return os << "miUINT8";
    case miINT16: return os << "miINT16";
    case miUINT16: return os << "miUINT16";
    case miINT32: return os << "miINT32";
    case miUINT32: return os << "miUINT32";
    case miSINGLE: return os << "miSINGLE";
    case miDOUBLE: return os << "miDOUBLE";
    case miINT64: return os << "miINT64";
    case miUINT64: return os << "miUINT64";
    case miMATRIX: return os << "miMATRIX";
    case miCOMPRESSED: return os << "miCOMPRESSED";
    case miUTF8: return os << "miUTF8";
    case miUTF16: return os << "miUTF16";
    case miUTF32: return os << "miUTF32";
  }
  return os << "Illegal type";
}

std::ostream& operator<<(std::ostream& os, MATArrayType_enum type) {
  switch (type) {
    case mxCELL_CLASS: return os << "mxCELL_CLASS";
    case mxSTRUCT_CLASS: return os << "mxSTRUCT_CLASS";
    case mxOBJECT_CLASS: return os << "mxOBJECT_CLASS";
    case mxCHAR_CLASS: return os << "mxCHAR_CLASS";
    case mxSPARSE_CLASS: return os << "mxSPARSE_CLASS";
    case mxDOUBLE_CLASS: return os << "mxDOUBLE_CLASS";
    case mxSINGLE_CLASS: return os << "mxSINGLE_CLASS";
    case mxINT8_CLASS: return os << "mxINT8_CLASS";
    case mxUINT8_CLASS: return os << "mxUINT8_CLASS";
    case mxINT16_CLASS: return os << "mxINT16_CLASS";
    case mxUINT16_CLASS: return os << "mxUINT16_CLASS";
    case mxINT32_CLASS: return os << "mxINT32_CLASS";
    case mxUINT32_CLASS: return os << "mxUINT32_CLASS";
    case mxINT64_CLASS: return os << "mxINT64_CLASS";
    case mxUINT64_CLASS: return os << "mxUINT64_CLASS";
  }
  return os << "Illegal type";
}

// ---- MATTag

MATTag MATTag::smallForm(MATType_enum type, std::uint32_t byteCount, std::uint32_t dataWord) {
  // Packs the byte count into the upper half of the type word and the value into the second word,
  // so tag and data take 8 bytes together. miINT32 is 5 in the format, so 4 bytes of it give
  // 0x00040005. The data word leaves room for at most 4 bytes.
  MATTag tag(static_cast<std::uint32_t>(type) | (byteCount << 16), dataWord);
  tag.compressed_i = true;
  tag.smallData_i = dataWord;
  return tag;
}

// Bytes per value of a numeric type; the text, matrix and compressed types have no such size and
// throw.
std::size_t MATTag::valueSize(std::uint32_t type) {
  switch (type) {
    case miINT8:
    case miUINT8: return 1;
    case miINT16:
    case miUINT16: return 2;
    case miINT32:
    case miUINT32:
    case miSINGLE: return 4;
    case miDOUBLE:
    case miINT64:
    case miUINT64: return 8;
    default: throw VQException("Not supported data type for numeric element.");
  }
}

std::size_t MATTag::valueSize() const { return valueSize(type_i); }

// Writes two words for both forms; in the small form the second word is the value instead of a
// byte count.
void MATTag::serialize(std::ostream& os) const {
  put32(os, type_i);
  put32(os, bytes_i);
}

// ---- MATBase

MATBase::~MATBase() = default;

// Adds up the full sizes of the children, with their tags and padding, because all of that is
// payload of the parent.
std::uint64_t MATBase::childrenSize() const {
  std::uint64_t sum = 0;
  for (const auto& child : elements_i) sum += child->size();
  return sum;
}

std::size_t MATBase::size() const {
  // A small element is complete within its tag: no separate payload and no padding.
  if (headerTag_i.isCompressed()) return 8;
  const std::uint64_t payload = innerSize() + childrenSize();
  // Elements end on 8-byte boundaries: a payload of 13 bytes takes 8 + 13 + 3 = 24.
  return static_cast<std::size_t>(8 + payload + matPadding(payload));
}

void MATBase::updateBytes() {
  for (const auto& child : elements_i) child->updateBytes();
  // The small form has its count packed into the type word already, and setBytes must not
  // overwrite the value in the second word.
  if (headerTag_i.isCompressed()) return;
  const std::uint64_t payload = innerSize() + childrenSize();
  // The tag's count has 32 bits; a larger element would silently corrupt the file.
  if (payload + matPadding(payload) > kMaxTagBytes) {
    throw VQException("MAT element of " + std::to_string(payload) +
                      " bytes is larger than a MAT file element can be (4294967295 bytes).");
  }
  // The count leaves out the element's own padding, while the padding of its children is part of
  // the payload.
  headerTag_i.setBytes(static_cast<std::uint32_t>(payload));
}

// The root is level 0, its fields level 1 and their MATName elements level 2, so the names of the
// fields survive. The MATName of a value nested in a field is at level 3 and is emptied. This
// changes sizes, so it has to run before updateBytes.
void MATBase::stripChildNames(std::size_t level) {
  if (level > 2) updateName("");
  for (const auto& child : elements_i) child->stripChildNames(level + 1);
}

void MATBase::serializeChildren(std::ostream& os) const {
  for (const auto& child : elements_i) child->serialize(os);
}

// Relies on the name being the third subelement, as the named array constructors here arrange it.
// An element built from flags alone has no index 2, and at() throws std::out_of_range.
void MATBase::renameChild(const std::string& name) {
  auto* child = dynamic_cast<MATName*>(elements_i.at(2).get());
  if (child == nullptr) throw VQAPIException("Element is not of type MATName.");
  child->updateName(name);
}

// ---- subelements

MATFlags::MATFlags() : MATBase(MATTag(miUINT32)) {}

// The low byte holds the array class; bits 9, 10 and 11 mark logical, global and complex arrays.
MATFlags::MATFlags(std::uint32_t flags) : MATBase(MATTag(miUINT32)), flags_i(flags) {
  logical_i = (flags & (1u << 9)) != 0;
  global_i = (flags & (1u << 10)) != 0;
  complex_i = (flags & (1u << 11)) != 0;
}

void MATFlags::serialize(std::ostream& os) const {
  headerTag_i.serialize(os);
  put32(os, flags_i);
  put32(os, nzmax_i);
}

MATDimension::MATDimension() : MATBase(MATTag(miINT32)) {}

MATDimension::MATDimension(std::size_t rows, std::size_t cols) : MATBase(MATTag(miINT32)) {
  // Dimensions are stored as signed 32-bit values, so they are checked before the casts below,
  // which would otherwise change larger ones.
  const std::size_t limit = std::numeric_limits<std::int32_t>::max();
  if (rows > limit || cols > limit) {
    throw VQException("MAT array of " + std::to_string(rows) + " x " + std::to_string(cols) +
                      " is larger than a MAT file dimension can be (2147483647).");
  }
  dims_i[0] = static_cast<std::int32_t>(rows);
  dims_i[1] = static_cast<std::int32_t>(cols);
}

void MATDimension::serialize(std::ostream& os) const {
  headerTag_i.serialize(os);
  put32(os, static_cast<std::uint32_t>(dims_i[0]));
  put32(os, static_cast<std::uint32_t>(dims_i[1]));
}

MATName::MATName() : MATBase(MATTag(miINT8)) {}

MATName::MATName(const std::string& name) : MATBase(MATTag(miINT8)) { updateName(name); }

void MATName::updateName(const std::string& name) {
  name_i = name;
  // The padding has to follow each change of name, or the elements after it lose their alignment.
  // The byte count in the tag is left to updateBytes.
  padBytes_i = matPadding(name_i.size());
}

void MATName::serialize(std::ostream& os) const {
  headerTag_i.serialize(os);
  os.write(name_i.data(), static_cast<std::streamsize>(name_i.size()));
  putZeros(os, padBytes_i);
}

// The length of a field name slot, carried in the tag itself; this is why serialize writes nothing
// but the tag.
MATFieldNameLength::MATFieldNameLength(std::uint32_t length)
    : MATBase(MATTag::smallForm(miINT32, 4, length)), length_i(length) {}

void MATFieldNameLength::serialize(std::ostream& os) const { headerTag_i.serialize(os); }

MATFieldNames::MATFieldNames() : MATBase(MATTag(miINT8)) {}

MATFieldNames::MATFieldNames(const std::vector<std::string>& names, std::size_t length)
    : MATBase(MATTag(miINT8)), names_i(names), length_i(length) {
  // The names form one block of equal slots, so only the block as a whole is padded.
  padBytes_i = matPadding(static_cast<std::uint64_t>(names_i.size()) * length_i);
}

void MATFieldNames::serialize(std::ostream& os) const {
  headerTag_i.serialize(os);
  for (const auto& name : names_i) {
    // Strictly shorter, so that each slot keeps at least one terminating zero. For "x" and "freq"
    // the slot is 5 bytes: "x" with four zeros, "freq" with one, 10 bytes in all and 6 of padding.
    require(name.size() < length_i, "name.size() < length_i");
    os.write(name.data(), static_cast<std::streamsize>(name.size()));
    putZeros(os, length_i - name.size());
  }
  putZeros(os, padBytes_i);
}

// ---- arrays

template <class T>
MATArray<T>::MATArray() : MATBase(MATTag(miMATRIX)), dataTag_i(miUINT8, 0) {
  // An array of 0 x 0 still needs all its subelements and an empty data tag to be a complete
  // element.
  elements_i = {std::make_shared<MATFlags>(mxUINT8_CLASS), std::make_shared<MATDimension>(0, 0),
                std::make_shared<MATName>("")};
}

template <class T>
MATArray<T>::MATArray(const std::string& name, std::size_t rows, std::size_t cols, MATArrayType_enum arrayClass,
                      std::vector<T>& raw)
    : MATBase(MATTag(miMATRIX)) {
  // Both preconditions are checked before the swap below, so if one is broken the caller still has
  // its values.
  require(checkedProduct(rows, cols) == raw.size(), "rows * cols == raw.size()");
  const ClassInfo info = classInfo(arrayClass);
  // serialize writes the memory of the vector as it is, so the size of T must be that of the
  // stored class.
  require(sizeof(T) == info.elementSize, "sizeof(T) == elSize");
  elements_i = {std::make_shared<MATFlags>(arrayClass & 0xFFu), std::make_shared<MATDimension>(rows, cols),
                std::make_shared<MATName>(name)};
  // Takes over the buffer without copying the values; the caller's vector is empty afterwards.
  data_i.swap(raw);
  raw.clear();
  dataBytes_i = data_i.size() * sizeof(T);
  MATType_enum dataType = info.dataType;
  // MATLAB's own writers store all-zero doubles as bytes; readers expand them.
  if (dataType == miDOUBLE && allZero(data_i)) {
    dataType = miUINT8;
    // One byte per value instead of eight: 1000 zeros take 1000 bytes, not 8000. The flags still
    // say mxDOUBLE_CLASS, so the array reads back as doubles.
    dataBytes_i = data_i.size();
  }
  if (dataBytes_i > kMaxTagBytes) {
    throw VQException("MAT array " + name + " of " + std::to_string(dataBytes_i) +
                      " bytes is larger than a MAT file element can be (4294967295 bytes).");
  }
  dataTag_i = MATTag(dataType, static_cast<std::uint32_t>(dataBytes_i));
  padBytes_i = matPadding(dataBytes_i);
}

namespace {
// Only two types have a scalar form. The general version must still compile, because the explicit
// instantiations at the end of the file instantiate the scalar constructor for each listed type;
// it therefore fails when called.
template <class T>
MATArrayType_enum scalarClass();
template <>
MATArrayType_enum scalarClass<unsigned char>() {
  return mxUINT8_CLASS;
}
template <>
MATArrayType_enum scalarClass<unsigned int>() {
  return mxUINT32_CLASS;
}
template <class T>
MATArrayType_enum scalarClass() {
  throw VQInternalException("scalar form exists for uint8 and uint32 only");
}
}  // namespace

template <class T>
MATArray<T>::MATArray(const std::string& name, T value) : MATBase(MATTag(miMATRIX)) {
  const MATArrayType_enum arrayClass = scalarClass<T>();
  elements_i = {std::make_shared<MATFlags>(arrayClass), std::make_shared<MATDimension>(1, 1),
                std::make_shared<MATName>(name)};
  const MATType_enum type = arrayClass == mxUINT8_CLASS ? miUINT8 : miUINT32;
  // The value sits in the data tag and data_i stays empty, so serialize writes no data block for
  // it.
  dataTag_i = MATTag::smallForm(type, static_cast<std::uint32_t>(sizeof(T)), static_cast<std::uint32_t>(value));
}

template <class T>
MATArray<T>::MATArray(const std::shared_ptr<MATFlags>& flags) : MATBase(MATTag(miMATRIX)) {
  // Only the flags are present at first; dimensions and name have to be added before the array is
  // complete.
  elements_i = {flags};
}

template <class T>
void MATArray<T>::serialize(std::ostream& os) const {
  writeArrayHead(os, headerTag_i, elements_i, dataTag_i);
  if (!data_i.empty()) {
    // A byte tag over wider values is how the constructor marks an all-zero array. data_i still
    // holds the wide zeros, so dataBytes_i zero bytes are written in their place.
    if (dataTag_i.getType() == miUINT8 && sizeof(T) != 1) {
      putZeros(os, dataBytes_i);  // zero rule
    } else {
      os.write(reinterpret_cast<const char*>(data_i.data()), static_cast<std::streamsize>(dataBytes_i));
    }
  }
  putZeros(os, padBytes_i);
}

// ---- gathered arrays

MATGatheredArray::MATGatheredArray(std::size_t count, MATArrayType_enum arrayClass, bool allZero,
                                   std::shared_ptr<const void> keep, const void* storage, Fill fill)
    : MATBase(MATTag(miMATRIX)),
      count_i(count),
      valueSize_i(classInfo(arrayClass).elementSize),
      keep_i(std::move(keep)),
      storage_i(storage),
      fill_i(fill) {
  elements_i = {std::make_shared<MATFlags>(arrayClass & 0xFFu), std::make_shared<MATDimension>(1, count),
                std::make_shared<MATName>("")};
  MATType_enum dataType = classInfo(arrayClass).dataType;
  dataBytes_i = checkedProduct(count, valueSize_i);
  // As MATArray: all-zero doubles are stored as bytes.
  if (dataType == miDOUBLE && allZero) {
    dataType = miUINT8;
    dataBytes_i = count;
  }
  if (dataBytes_i > kMaxTagBytes) {
    throw VQException("MAT array of " + std::to_string(dataBytes_i) +
                      " bytes is larger than a MAT file element can be (4294967295 bytes).");
  }
  dataTag_i = MATTag(dataType, static_cast<std::uint32_t>(dataBytes_i));
  padBytes_i = matPadding(dataBytes_i);
}

void MATGatheredArray::serialize(std::ostream& os) const {
  writeArrayHead(os, headerTag_i, elements_i, dataTag_i);
  // The values take one of three ways: as zeros, handed to a sink attached to the stream, or
  // through a local block. The head before them and the padding after them are written here in
  // each case.
  MATColumnSink* const sink = MATColumnSink::attached(os);
  if (!gathered()) {
    putZeros(os, dataBytes_i);  // the zero rule, or nothing
  } else if (sink != nullptr) {
    sink->defer(os, *this);
  } else {
    // Through a block of the stack, one column at a time.
    alignas(8) char block[1 << 15];
    // A block of 32768 bytes holds 4096 doubles, so 10000 of them go out as 4096, 4096 and 1808.
    // The 8-byte alignment suits the widest value type.
    const std::size_t perBlock = sizeof block / valueSize_i;
    for (std::size_t first = 0; first < count_i; first += perBlock) {
      const std::size_t n = std::min(perBlock, count_i - first);
      fill(first, n, block);
      os.write(block, static_cast<std::streamsize>(n * valueSize_i));
    }
  }
  putZeros(os, padBytes_i);
}

void MATGatheredArray::deserialize(detail::MATInput&) {
  throw VQInternalException("a gathered MAT array is only written");
}

namespace {
int columnSinkSlot() {
  // xalloc gives a new index on each call. The static keeps the first one, so that attach and
  // attached use the same slot.
  static const int slot = std::ios_base::xalloc();
  return slot;
}
}  // namespace

// Stores a bare pointer in the stream: the sink must outlive its use there, and passing nullptr
// detaches it.
void MATColumnSink::attach(std::ostream& os, MATColumnSink* sink) { os.pword(columnSinkSlot()) = sink; }

MATColumnSink* MATColumnSink::attached(std::ostream& os) {
  // A slot that was never set reads as null, so a stream without a sink gives nullptr.
  return static_cast<MATColumnSink*>(os.pword(columnSinkSlot()));
}

MATString::MATString(const std::string& name, const std::string& text) : MATBase(MATTag(miMATRIX)) {
  elements_i = {std::make_shared<MATFlags>(mxCHAR_CLASS), std::make_shared<MATDimension>(1, text.size()),
                std::make_shared<MATName>(name)};
  data_i.reserve(text.size());
  // Each byte becomes one 16-bit unit, which keeps the column count equal to text.size(). Reading
  // the bytes as unsigned char keeps those from 0x80 up from turning negative: 0xE9 becomes
  // 0x00E9.
  for (unsigned char c : text) data_i.push_back(c);
  // Two bytes per character: "abc" takes 6 bytes and 2 of padding.
  dataBytes_i = 2 * data_i.size();
  if (dataBytes_i > kMaxTagBytes) throw VQException("MAT text " + name + " is too long for a MAT file.");
  dataTag_i = MATTag(miUINT16, static_cast<std::uint32_t>(dataBytes_i));
  padBytes_i = matPadding(dataBytes_i);
}

MATString::MATString(const std::shared_ptr<MATFlags>&) : MATBase(MATTag(miMATRIX)) {
  elements_i = {std::make_shared<MATFlags>(mxCHAR_CLASS)};
  dataTag_i = MATTag(miUINT16);
}

void MATString::serialize(std::ostream& os) const {
  writeArrayHead(os, headerTag_i, elements_i, dataTag_i);
  os.write(reinterpret_cast<const char*>(data_i.data()), static_cast<std::streamsize>(dataBytes_i));
  putZeros(os, padBytes_i);
}

MATLogicArray<bool>::MATLogicArray(const std::string& name, bool value) : MATBase(MATTag(miMATRIX)) {
  // 0x209 is the logical bit 0x200 over the class number 9, mxUINT8_CLASS: logical values are
  // stored as bytes with that mark.
  elements_i = {std::make_shared<MATFlags>(0x209u), std::make_shared<MATDimension>(1, 1),
                std::make_shared<MATName>(name)};
  dataTag_i = MATTag::smallForm(miUINT8, 1, value ? 1u : 0u);
}

void MATLogicArray<bool>::serialize(std::ostream& os) const {
  writeArrayHead(os, headerTag_i, elements_i, dataTag_i);
  putZeros(os, padBytes_i);
}

template <class T>
MATNumeric<T>::MATNumeric(MATType_enum type) : MATBase(MATTag(type)) {
  // The values are written straight from memory, so T must be as wide as the type in the tag.
  require(sizeof(T) == headerTag_i.valueSize(), "sizeof(T) == headerTag_i.valueSize()");
}

template <class T>
void MATNumeric<T>::serialize(std::ostream& os) const {
  headerTag_i.serialize(os);
  if (!data_i.empty())
    os.write(reinterpret_cast<const char*>(data_i.data()), static_cast<std::streamsize>(dataBytes_i));
  putZeros(os, padBytes_i);
}

// ---- struct and cell

namespace {
std::size_t fieldNameLength(const std::vector<std::string>& names) {
  std::size_t longest = 0;
  for (const auto& name : names) longest = std::max(longest, name.size());
  // One more than the longest name, for the terminating zero; without names the length is 1.
  return longest + 1;
}
}  // namespace

// Five fixed subelements come first, and the field values start at index 5. All values begin as
// the empty element, so a field that is never set still has its place in the file.
MATStruct::MATStruct(const std::string& name, std::size_t rows, std::size_t cols,
                     const std::vector<std::string>& fieldNames)
    : MATBase(MATTag(miMATRIX)), rows_i(rows), cols_i(cols), fieldCount_i(fieldNames.size()), fieldNames_i(fieldNames) {
  const std::size_t length = fieldNameLength(fieldNames_i);
  if (length > kMaxTagBytes) throw VQException("MAT field name too long.");
  elements_i = {std::make_shared<MATFlags>(mxSTRUCT_CLASS), std::make_shared<MATDimension>(rows, cols),
                std::make_shared<MATName>(name),
                std::make_shared<MATFieldNameLength>(static_cast<std::uint32_t>(length)),
                std::make_shared<MATFieldNames>(fieldNames_i, length)};
  firstElement_i = 5;
  fillWithEmpty(elements_i, firstElement_i, checkedProduct(rows, cols, fieldCount_i));
}

namespace {
std::vector<std::string> namesOf(std::size_t count, const char** names) {
  return std::vector<std::string>(names, names + count);
}
}  // namespace

MATStruct::MATStruct(const std::string& name, std::size_t rows, std::size_t cols, std::size_t count,
                     const char** fieldNames)
    : MATStruct(name, rows, cols, namesOf(count, fieldNames)) {}

MATStruct::MATStruct(const std::shared_ptr<MATFlags>& flags) : MATBase(MATTag(miMATRIX)) { elements_i = {flags}; }

void MATStruct::addElement(std::size_t row, std::size_t col, std::size_t field, const MATElementPtr& element) {
  require(row < rows_i, "row < rows_i");
  require(col < cols_i, "col < cols_i");
  const std::string& fieldName = fieldNames_i.at(field);
  // The fields of one structure element lie side by side. In a 1 x 3 structure with 2 fields,
  // column 2, field 1 is at 5 + 2 * 2 + 1 = 10.
  elements_i.at(firstElement_i + (col + row * cols_i) * fieldCount_i + field) = element;
  // Renames the element itself, so one added under two fields bears the later name. Directly below
  // a 1 x 1 root this name becomes the variable name.
  element->updateName(fieldName);
}

void MATStruct::serialize(std::ostream& os) const {
  headerTag_i.serialize(os);
  serializeChildren(os);
}

void MATStruct::serializeRoot(std::ostream& os) const {
  // A 1 x 1 root is only a container: its fields are written as separate top-level variables,
  // without the structure around them. A larger root is written as one structure.
  if (rows_i > 1 || cols_i > 1) {
    serialize(os);
    return;
  }
  for (std::size_t i = firstElement_i; i < elements_i.size(); ++i) elements_i[i]->serialize(os);
}

MATCell::MATCell(const std::string& name, std::size_t rows, std::size_t cols)
    : MATBase(MATTag(miMATRIX)), rows_i(rows), cols_i(cols) {
  elements_i = {std::make_shared<MATFlags>(mxCELL_CLASS), std::make_shared<MATDimension>(rows, cols),
                std::make_shared<MATName>(name)};
  // Flags, dimensions and name come first. A cell has no field names, so its values start at index
  // 3.
  firstElement_i = 3;
  fillWithEmpty(elements_i, firstElement_i, checkedProduct(rows, cols));
}

MATCell::MATCell(const std::shared_ptr<MATFlags>& flags) : MATBase(MATTag(miMATRIX)) { elements_i = {flags}; }

void MATCell::addCell(std::size_t row, std::size_t col, const MATElementPtr& element) {
  require(row < rows_i, "row < rows_i");
  require(col < cols_i, "col < cols_i");
  elements_i.at(firstElement_i + col) = element;
}

void MATCell::serialize(std::ostream& os) const {
  headerTag_i.serialize(os);
  serializeChildren(os);
}

// ---- file

void writeMATHeader(std::ostream& os) {
  std::string text(MATDescription);
  // The header takes 128 bytes: 116 of text, filled with blanks, then 8 for the subsystem offset,
  // which blanks mark as unused, and 4 for version and byte order.
  text.resize(116, ' ');
  os.write(text.data(), 116);
  os.write("        ", 8);
  // Version 0x0100 with its low byte first. A reader that sees "IM" knows that the file is
  // little-endian.
  const unsigned char versionAndEndian[4] = {0x00, 0x01, 'I', 'M'};
  os.write(reinterpret_cast<const char*>(versionAndEndian), 4);
}

void finishMATTree(MATBase& root) {
  // The names go first, because the byte counts set next depend on their lengths.
  root.stripChildNames(0);
  root.updateBytes();
}

std::uint64_t writeMATFile(std::ostream& os, MATBase& root) {
  finishMATTree(root);
  const std::streampos start = os.tellp();
  writeMATHeader(os);
  root.serializeRoot(os);
  const std::streampos end = os.tellp();
  // A stream that cannot tell its position gives 0 although the data may have been written, so 0
  // alone does not mean an empty file.
  if (start == std::streampos(-1) || end == std::streampos(-1)) return 0;
  return static_cast<std::uint64_t>(end - start);
}

// The member templates are defined in this source file, so other files can link only the types
// listed here; a new value type needs its own line. On 64-bit Linux, long and unsigned long are
// the 64-bit integers.
template class MATArray<signed char>;
template class MATArray<unsigned char>;
template class MATArray<short>;
template class MATArray<unsigned short>;
template class MATArray<int>;
template class MATArray<unsigned int>;
template class MATArray<float>;
template class MATArray<double>;
template class MATArray<long>;
template class MATArray<unsigned long>;
template class MATNumeric<signed char>;
template class MATNumeric<unsigned char>;
template class MATNumeric<short>;
template class MATNumeric<unsigned short>;
template class MATNumeric<int>;
template class MATNumeric<unsigned int>;
template class MATNumeric<float>;
template class MATNumeric<double>;
template class MATNumeric<long>;
template class MATNumeric<unsigned long>;

}  // namespace norvex
