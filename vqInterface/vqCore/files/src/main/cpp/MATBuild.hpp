#pragma once
// Building blocks of the MAT conversions: rows that take over their values,
// the empty element and structures filled field by field.

#include "MATElements.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace detail {

// A 1 x n array that takes over values.
template <typename T>
MATElementPtr matRow(std::vector<T>& values, MATArrayType_enum arrayClass) {
  return std::make_shared<MATArray<T>>("", 1, values.size(), arrayClass, values);
}

template <typename T>
MATElementPtr matRow(std::vector<T>&& values, MATArrayType_enum arrayClass) {
  return matRow(values, arrayClass);
}

// What stands for no value: 0 x 0 uint8.
inline MATElementPtr emptyMATElement() { return std::make_shared<MATArray<unsigned char>>(); }

// Fills one column of a 1 x n structure, field after field in field order.
class MATColumn {
public:
  MATColumn(MATStruct& target, std::size_t column) : target_i(target), column_i(column) {}
  MATColumn& operator<<(const MATElementPtr& element) {
    target_i.addElement(0, column_i, field_i++, element);
    return *this;
  }

private:
  MATStruct& target_i;
  std::size_t column_i;
  std::size_t field_i = 0;
};

}  // namespace detail
}  // namespace norvex
