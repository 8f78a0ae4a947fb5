#pragma once
// The dimensions of a state-space model, checked for consistency.

#include "StateSpace.hpp"

#include <cstddef>

namespace norvex {
namespace control {
namespace detail {

struct Shape {
  std::size_t states;
  std::size_t inputs;
  std::size_t outputs;
};

// Throws boost::numeric::ublas::bad_size when the matrices do not fit.
Shape shapeOf(const StateSpace& model);

}  // namespace detail
}  // namespace control
}  // namespace norvex
