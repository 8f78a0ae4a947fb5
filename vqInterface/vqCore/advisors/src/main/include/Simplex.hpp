#pragma once
// Nelder-Mead downhill simplex: minimises a cost over a vector of reals
// without derivatives. The cost may be expensive (a loop simulation or a
// device measurement) and may throw to abort the search; nothing is caught.

#include "VQException.hpp"
#include "VQLogger.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvex {

// cost: called with a const reference to a candidate, returns its cost.
// start: the start vector, whose length is the dimension N of the search.
// tolerance: the search stops once the simplex moved less than this per
// coordinate in one iteration.
// simplex: N + 1 start vertices of N coordinates, or empty to build them
// from start by steps of a twentieth of each coordinate.
// Returns the best vertex of the last ranking.
template <typename T, typename CostFunction>
std::vector<T> Simplex(CostFunction cost, std::vector<T> start, T tolerance, std::vector<std::vector<T>> simplex,
                       std::uint64_t iterationLimit) {
  using Vertex = std::vector<T>;
  const std::size_t n = start.size();
  // Nothing to search: the loop below could never stop before its limit.
  if (n == 0) return {};

  Vertex previousSum(n, T(0));
  if (simplex.empty()) {
    for (std::size_t i = 0; i < n; ++i) {
      Vertex vertex = start;
      vertex[i] += start[i] / T(20);
      simplex.push_back(vertex);
    }
    simplex.push_back(start);
    for (std::size_t j = 0; j < n; ++j) previousSum[j] = static_cast<T>(n + 1) * start[j];
  }
  bool wellFormed = simplex.size() == n + 1;
  for (const Vertex& vertex : simplex) wellFormed = wellFormed && vertex.size() == n;
  if (!wellFormed) VQ_THROW(VQException("The start simplex must hold N + 1 vertices of N coordinates."));

  std::vector<T> costs(n + 1);
  Vertex best = simplex[0];
  bool converged = false;
  for (std::uint64_t iteration = 0; iteration < iterationLimit; ++iteration) {
    for (std::size_t i = 0; i <= n; ++i) costs[i] = cost(simplex[i]);

    // Ties go to the lowest index; a NaN cost is only taken at index 0.
    std::size_t low = 0, high = 0;
    for (std::size_t i = 1; i <= n; ++i) {
      if (costs[i] < costs[low]) low = i;
      if (costs[i] > costs[high]) high = i;
    }
    std::size_t nextHigh = low;
    for (std::size_t i = 0; i <= n; ++i) {
      if (costs[i] < costs[high] && costs[i] > costs[nextHigh]) nextHigh = i;
    }
    best = simplex[low];

    Vertex centroid(n, T(0));
    for (std::size_t i = 0; i <= n; ++i) {
      if (i == high) continue;
      for (std::size_t j = 0; j < n; ++j) centroid[j] += simplex[i][j];
    }
    Vertex sum = centroid;
    for (std::size_t j = 0; j < n; ++j) {
      sum[j] += simplex[high][j];
      centroid[j] /= static_cast<T>(n);
    }

    // How far the preceding iteration moved the simplex.
    T moved = T(0);
    for (std::size_t j = 0; j < n; ++j) moved += std::abs(previousSum[j] - sum[j]);
    if (moved / static_cast<T>(n) < tolerance) {
      converged = true;
      break;
    }
    previousSum = sum;

    const Vertex& worst = simplex[high];
    Vertex reflected(n);
    for (std::size_t j = 0; j < n; ++j) reflected[j] = (centroid[j] - worst[j]) + centroid[j];
    const T fr = cost(reflected);

    if (costs[low] <= fr && fr <= costs[nextHigh]) {
      simplex[high] = reflected;
    } else if (fr < costs[low]) {
      Vertex expanded(n);
      for (std::size_t j = 0; j < n; ++j) expanded[j] = (reflected[j] - centroid[j]) + reflected[j];
      const T fe = cost(expanded);
      simplex[high] = fe < fr ? expanded : reflected;
    } else if (fr > costs[nextHigh]) {
      Vertex contracted(n);
      for (std::size_t j = 0; j < n; ++j) contracted[j] = (worst[j] - centroid[j]) * T(0.5) + centroid[j];
      const T fc = cost(contracted);
      if (fc < costs[high]) {
        simplex[high] = contracted;
      } else {
        for (std::size_t i = 0; i <= n; ++i) {
          if (i == low) continue;
          for (std::size_t j = 0; j < n; ++j) simplex[i][j] = (simplex[i][j] - best[j]) * T(0.5) + best[j];
        }
      }
    }
    // A reflected cost that is not a number changes nothing.
  }
  if (!converged) VQLOG(warning) << "Iteration limit achieves, result may not be optimal.";
  return best;
}

}  // namespace norvex
