#pragma once
// MATLAB level-5 MAT file elements. A file is an in-memory tree of elements
// that mirrors the nesting of the file's data elements; every element knows
// its own payload, computes its size, fills its tag's byte count and writes
// itself. The reader (MATReader.hpp) builds trees of the same classes.
//
// Writing a tree: writeMATFile() empties the names below the top-level
// variables, fills the byte counts (refusing what the format cannot hold),
// then writes the 128-byte header and the root.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "MAT files are written little-endian straight from memory"
#endif

namespace norvex {

namespace detail {
class MATInput;
}

enum MATType_enum : std::uint32_t {
  miINT8 = 1,
  miUINT8 = 2,
  miINT16 = 3,
  miUINT16 = 4,
  miINT32 = 5,
  miUINT32 = 6,
  miSINGLE = 7,
  miDOUBLE = 9,
  miINT64 = 12,
  miUINT64 = 13,
  miMATRIX = 14,
  miCOMPRESSED = 15,
  miUTF8 = 16,
  miUTF16 = 17,
  miUTF32 = 18
};

enum MATArrayType_enum : std::uint32_t {
  mxCELL_CLASS = 1,
  mxSTRUCT_CLASS = 2,
  mxOBJECT_CLASS = 3,
  mxCHAR_CLASS = 4,
  mxSPARSE_CLASS = 5,
  mxDOUBLE_CLASS = 6,
  mxSINGLE_CLASS = 7,
  mxINT8_CLASS = 8,
  mxUINT8_CLASS = 9,
  mxINT16_CLASS = 10,
  mxUINT16_CLASS = 11,
  mxINT32_CLASS = 12,
  mxUINT32_CLASS = 13,
  mxINT64_CLASS = 14,
  mxUINT64_CLASS = 15
};

std::ostream& operator<<(std::ostream& os, MATType_enum type);
std::ostream& operator<<(std::ostream& os, MATArrayType_enum type);

// The text at the start of every file written.
extern const char* const MATDescription;

// Padding that brings n up to the next multiple of 8.
inline std::size_t matPadding(std::uint64_t n) { return static_cast<std::size_t>((8 - n % 8) % 8); }

// The 8-byte tag in front of every element. Long form: type and payload byte
// count. Small form (a data element of at most 4 bytes inside its tag): as
// built by the writer, type_i holds the packed word (type | bytes << 16) and
// bytes_i the data word; as read, type and count apart and the data word in
// smallData_i.
class MATTag {
public:
  MATTag() = default;
  explicit MATTag(std::uint32_t type, std::uint32_t bytes = 0) : type_i(type), bytes_i(bytes) {}
  // The writer's small form: type and byte count packed, value zero-extended.
  static MATTag smallForm(MATType_enum type, std::uint32_t byteCount, std::uint32_t dataWord);

  std::uint32_t getType() const { return type_i; }
  std::uint32_t bytes() const { return bytes_i; }
  bool isCompressed() const { return compressed_i; }
  std::uint32_t smallData() const { return smallData_i; }
  void setBytes(std::uint32_t bytes) { bytes_i = bytes; }

  // Element size of a numeric data type; throws for any other type.
  std::size_t valueSize() const;
  static std::size_t valueSize(std::uint32_t type);

  void serialize(std::ostream& os) const;
  void deserialize(detail::MATInput& in);

private:
  std::uint32_t type_i = 0;
  std::uint32_t bytes_i = 0;
  bool compressed_i = false;
  std::uint32_t smallData_i = 0;
};

class MATBase;
using MATElementPtr = std::shared_ptr<MATBase>;

class MATBase {
public:
  MATBase() = default;
  explicit MATBase(MATTag tag) : headerTag_i(tag) {}
  MATBase(const MATBase&) = delete;
  MATBase& operator=(const MATBase&) = delete;
  virtual ~MATBase();

  // Bytes of the element's own payload beyond its children.
  virtual std::size_t innerSize() const = 0;
  virtual void serialize(std::ostream& os) const = 0;
  virtual void deserialize(detail::MATInput& in) = 0;
  virtual void serializeRoot(std::ostream& os) const { serialize(os); }
  virtual void updateName(const std::string&) {}

  // Total bytes the element occupies in the file, tag included.
  std::size_t size() const;
  // Fills the byte counts of every long-form tag below and of this one.
  // Throws VQException when an element would not fit the 32-bit count.
  void updateBytes();
  // Empties the names of every element deeper than level 2.
  void stripChildNames(std::size_t level);

  const MATTag& headerTag() const { return headerTag_i; }
  const std::vector<MATElementPtr>& elements() const { return elements_i; }

protected:
  // Sum of the children's sizes (each a multiple of 8).
  std::uint64_t childrenSize() const;
  void serializeChildren(std::ostream& os) const;
  // Renames the MATName child at position 2.
  void renameChild(const std::string& name);

  MATTag headerTag_i;
  std::vector<MATElementPtr> elements_i;
};

// Array flags: class code in bits 0-7, logical bit 9, global 10, complex 11.
class MATFlags : public MATBase {
public:
  MATFlags();
  explicit MATFlags(std::uint32_t flags);
  std::size_t innerSize() const override { return 8; }
  void serialize(std::ostream& os) const override;
  void deserialize(detail::MATInput& in) override;

  std::uint32_t classCode() const { return flags_i & 0xFFu; }

  std::uint32_t flags_i = 0;
  std::uint32_t nzmax_i = 0;
  bool complex_i = false;
  bool global_i = false;
  bool logical_i = false;
};

class MATDimension : public MATBase {
public:
  MATDimension();
  // Throws VQException for a dimension the format cannot hold (above 2^31 - 1).
  MATDimension(std::size_t rows, std::size_t cols);
  std::size_t innerSize() const override { return 8; }
  void serialize(std::ostream& os) const override;
  void deserialize(detail::MATInput& in) override;

  std::int32_t dims_i[2] = {0, 0};
};

class MATName : public MATBase {
public:
  MATName();
  explicit MATName(const std::string& name);
  std::size_t innerSize() const override { return name_i.size(); }
  void serialize(std::ostream& os) const override;
  void deserialize(detail::MATInput& in) override;
  void updateName(const std::string& name) override;

  std::string name_i;
  std::size_t padBytes_i = 0;
};

class MATFieldNameLength : public MATBase {
public:
  explicit MATFieldNameLength(std::uint32_t length = 0);
  std::size_t innerSize() const override { return 0; }
  void serialize(std::ostream& os) const override;
  void deserialize(detail::MATInput& in) override;

  std::uint32_t length_i = 0;
};

class MATFieldNames : public MATBase {
public:
  MATFieldNames();
  MATFieldNames(const std::vector<std::string>& names, std::size_t length);
  std::size_t innerSize() const override { return names_i.size() * length_i; }
  void serialize(std::ostream& os) const override;
  void deserialize(detail::MATInput& in) override;

  std::vector<std::string> names_i;
  std::size_t length_i = 0;
  std::size_t padBytes_i = 0;
};

// A numeric or character matrix: flags, dimensions, name, then one data
// element. T is the value type held in memory.
template <class T>
class MATArray : public MATBase {
public:
  // The empty element (0 x 0 uint8) that fills unset struct and cell positions;
  // only meaningful for unsigned char.
  MATArray();
  // Takes over raw's storage (raw is left empty). The class decides the data type.
  MATArray(const std::string& name, std::size_t rows, std::size_t cols, MATArrayType_enum arrayClass,
           std::vector<T>& raw);
  // Scalar with its data in a small-form tag (unsigned char and unsigned int only).
  MATArray(const std::string& name, T value);
  // Created by the reader: the flags as read become the first child.
  explicit MATArray(const std::shared_ptr<MATFlags>& flags);

  std::size_t innerSize() const override { return dataBytes_i + padBytes_i + 8; }
  void serialize(std::ostream& os) const override;
  void deserialize(detail::MATInput& in) override;
  void updateName(const std::string& name) override { renameChild(name); }

  MATTag dataTag_i;
  std::vector<T> data_i;
  std::size_t dataBytes_i = 0;
  std::size_t padBytes_i = 0;
};

// Double data may be stored in narrower integer types.
template <>
void MATArray<double>::deserialize(detail::MATInput& in);

// A text as a 1 x n char array of 16-bit units; bytes 0x80-0xFF widen to the
// Latin-1 code points.
class MATString : public MATBase {
public:
  MATString(const std::string& name, const std::string& text);
  explicit MATString(const std::shared_ptr<MATFlags>& flags);
  std::size_t innerSize() const override { return dataBytes_i + padBytes_i + 8; }
  void serialize(std::ostream& os) const override;
  void deserialize(detail::MATInput& in) override;
  void updateName(const std::string& name) override { renameChild(name); }

  MATTag dataTag_i;
  std::vector<std::uint16_t> data_i;
  std::size_t dataBytes_i = 0;
  std::size_t padBytes_i = 0;
};

template <class T>
class MATLogicArray;

// A logical scalar (uint8 class with the logical bit), data in a small-form tag.
template <>
class MATLogicArray<bool> : public MATBase {
public:
  MATLogicArray(const std::string& name, bool value);
  std::size_t innerSize() const override { return dataBytes_i + padBytes_i + 8; }
  void serialize(std::ostream& os) const override;
  void deserialize(detail::MATInput& in) override;
  void updateName(const std::string& name) override { renameChild(name); }

  MATTag dataTag_i;
  std::vector<bool> data_i;
  std::size_t dataBytes_i = 0;
  std::size_t padBytes_i = 0;
};

// A bare numeric data element (no array wrapper); only the reader makes them.
template <class T>
class MATNumeric : public MATBase {
public:
  explicit MATNumeric(MATType_enum type);
  std::size_t innerSize() const override { return dataBytes_i; }
  void serialize(std::ostream& os) const override;
  // Reads the tag, then the values.
  void deserialize(detail::MATInput& in) override;
  // Reads the values of the tag already read.
  void deserializeBody(const MATTag& tag, detail::MATInput& in);

  std::vector<T> data_i;
  std::size_t dataBytes_i = 0;
  std::size_t padBytes_i = 0;
};

class MATStruct : public MATBase {
public:
  MATStruct(const std::string& name, std::size_t rows, std::size_t cols, const std::vector<std::string>& fieldNames);
  MATStruct(const std::string& name, std::size_t rows, std::size_t cols, std::size_t count, const char** fieldNames);
  explicit MATStruct(const std::shared_ptr<MATFlags>& flags);

  // Puts element into struct position (row, col), field number field; the
  // element takes the field's name.
  void addElement(std::size_t row, std::size_t col, std::size_t field, const MATElementPtr& element);

  std::size_t innerSize() const override { return 0; }
  void serialize(std::ostream& os) const override;
  void deserialize(detail::MATInput& in) override;
  // A struct of at most 1 x 1 is written as one top-level variable per field.
  void serializeRoot(std::ostream& os) const override;
  void updateName(const std::string& name) override { renameChild(name); }

  std::size_t rows_i = 0;
  std::size_t cols_i = 0;
  std::size_t fieldCount_i = 0;
  std::size_t firstElement_i = 1;
  std::vector<std::string> fieldNames_i;
};

class MATCell : public MATBase {
public:
  MATCell(const std::string& name, std::size_t rows, std::size_t cols);
  explicit MATCell(const std::shared_ptr<MATFlags>& flags);

  // Puts element into cell (0, col); cells are built with one row.
  void addCell(std::size_t row, std::size_t col, const MATElementPtr& element);

  std::size_t innerSize() const override { return 0; }
  void serialize(std::ostream& os) const override;
  void deserialize(detail::MATInput& in) override;
  void updateName(const std::string& name) override { renameChild(name); }

  std::size_t rows_i = 0;
  std::size_t cols_i = 0;
  std::size_t firstElement_i = 1;
};

class MATColumnSink;

// A 1 x n numeric array whose values stay where they are (one field of each
// record of a chunk) until the file is written: `fill` puts values
// first .. first + count - 1 at `out`; `keep` holds that storage alive. The
// bytes written are those of a MATArray of the same values. Only written.
class MATGatheredArray : public MATBase {
public:
  using Fill = void (*)(const void* storage, std::size_t first, std::size_t count, void* out);
  // `allZero`: every value compares equal to zero (doubles then take the
  // zero rule); the caller knows it from one pass over all columns.
  MATGatheredArray(std::size_t count, MATArrayType_enum arrayClass, bool allZero, std::shared_ptr<const void> keep,
                   const void* storage, Fill fill);
  std::size_t innerSize() const override { return dataBytes_i + padBytes_i + 8; }
  void serialize(std::ostream& os) const override;
  void deserialize(detail::MATInput& in) override;
  void updateName(const std::string& name) override { renameChild(name); }

  void fill(std::size_t first, std::size_t count, void* out) const { fill_i(storage_i, first, count, out); }
  std::size_t count() const { return count_i; }
  std::size_t valueSize() const { return valueSize_i; }
  // The values come from the storage (not the zero rule's bytes).
  bool gathered() const { return dataBytes_i != 0 && dataTag_i.getType() != miUINT8; }
  const void* storage() const { return storage_i; }

private:
  MATTag dataTag_i;
  std::size_t count_i;
  std::size_t valueSize_i;
  std::size_t dataBytes_i = 0;
  std::size_t padBytes_i = 0;
  std::shared_ptr<const void> keep_i;
  const void* storage_i;
  Fill fill_i;
};

// Takes over the values of gathered arrays where a stream reaches them, to
// write them later at their offsets, the columns of one storage in one pass
// over it. Attached to a stream, it is asked for every gathered array the
// stream writes.
class MATColumnSink {
public:
  virtual ~MATColumnSink() = default;
  // The stream stands before the array's values: the sink moves it past them.
  virtual void defer(std::ostream& os, const MATGatheredArray& array) = 0;
  static void attach(std::ostream& os, MATColumnSink* sink);
  static MATColumnSink* attached(std::ostream& os);
};

// The 128-byte file header.
void writeMATHeader(std::ostream& os);

// Finishes a tree for writing: empties the names below the top-level
// variables and fills the byte counts. Throws VQException when the tree does
// not fit the format.
void finishMATTree(MATBase& root);

// Finishes root (names, byte counts) and writes header and root to os.
// Throws before writing anything when the tree does not fit the format.
// Returns the number of bytes written.
std::uint64_t writeMATFile(std::ostream& os, MATBase& root);

extern template class MATArray<signed char>;
extern template class MATArray<unsigned char>;
extern template class MATArray<short>;
extern template class MATArray<unsigned short>;
extern template class MATArray<int>;
extern template class MATArray<unsigned int>;
extern template class MATArray<float>;
extern template class MATArray<double>;
extern template class MATArray<long>;
extern template class MATArray<unsigned long>;
extern template class MATNumeric<signed char>;
extern template class MATNumeric<unsigned char>;
extern template class MATNumeric<short>;
extern template class MATNumeric<unsigned short>;
extern template class MATNumeric<int>;
extern template class MATNumeric<unsigned int>;
extern template class MATNumeric<float>;
extern template class MATNumeric<double>;
extern template class MATNumeric<long>;
extern template class MATNumeric<unsigned long>;

}  // namespace norvex
