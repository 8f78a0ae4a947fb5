#include "NumericalConverters.hpp"

#include "VQLogger.hpp"

#include <cinttypes>
#include <cstdio>

namespace norvex {

namespace {

// The last sample of the newest chunk, or the sample the node keeps beside
// its chunks when that chunk is empty; null for a node without chunks.
template <typename T>
const T* newestSample(const vqData<T>& node) {
  if (node.empty()) return nullptr;
  const auto& samples = node.chunks().back()->samples;
  return samples.empty() ? &node.lastSample() : &samples.back();
}

template <typename... Args>
void print(std::ostream* out, const char* format, Args... args) {
  char text[128];
  const int length = std::snprintf(text, sizeof text, format, args...);
  if (length < 0) return;
  if (std::size_t(length) < sizeof text) {
    out->write(text, length);
    return;
  }
  // Only huge doubles in fixed point are this long.
  std::string wide(std::size_t(length) + 1, '\0');
  std::snprintf(&wide[0], wide.size(), format, args...);
  out->write(wide.data(), length);
}

}  // namespace

void ConverterToPlainNumeric::visit(const vqNodeNone&) {
  VQLOG(warning) << "Warning: Returning EmptyNode. Value will be empty.";
}

void ConverterToPlainNumeric::visit(const vqData<std::string>& node) {
  if (const std::string* sample = newestSample(node)) *out_i << *sample;
}

void ConverterToPlainNumeric::visit(const vqData<CoreInteger>& node) {
  if (const CoreInteger* sample = newestSample(node)) print(out_i, "%lld", static_cast<long long>(sample->value));
}

void ConverterToPlainNumeric::visit(const vqData<std::uint64_t>& node) {
  if (const std::uint64_t* sample = newestSample(node)) {
    print(out_i, "%llu", static_cast<unsigned long long>(*sample));
  }
}

void ConverterToPlainNumeric::visit(const vqData<vqAuxInSample>& node) {
  if (const vqAuxInSample* sample = newestSample(node)) print(out_i, "%0.6f, %0.6f", sample->ch0, sample->ch1);
}

void ConverterToPlainNumeric::visit(const vqData<vqDioSample>& node) {
  if (const vqDioSample* sample = newestSample(node)) print(out_i, "%lu", static_cast<unsigned long>(sample->bits));
}

void ConverterToPlainNumeric::visit(const vqData<CoreDouble>& node) {
  if (const CoreDouble* sample = newestSample(node)) print(out_i, "%0.12f", sample->value);
}

void ConverterToPlainNumeric::visit(const vqData<vqPwaWave>& node) {
  if (const vqPwaWave* sample = newestSample(node)) print(out_i, "%0.12f", sample->frequency);
}

}  // namespace norvex
