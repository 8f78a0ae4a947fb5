#pragma once
// MATInterface converts the client data model into MAT elements: each
// constructor turns one value, one chunk or one whole node into exactly one
// element, which getElement hands to the caller. Nothing is written here.
//
// Every element built has the empty name; a structure field takes its field
// name when it is added to its structure.
//
// The shape of a node: no chunk gives the empty element (0 x 0 uint8); a node
// whose chunks are separate results (allChunks) gives a 1 x n cell with one
// chunk structure per chunk, oldest first (0 x 0 when its only chunk is
// empty); any other node gives the structure of its newest chunk, or, when
// that chunk is empty and useLatestIfEmpty is set, of its latest record.

#include "DAQNode.hpp"
#include "MATElements.hpp"
#include "Mattree.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace norvex {

// A demodulator chunk split into one column per record field, as the MAT
// structure stores them (also what the saving benchmark hands to libmatio).
struct DemodColumns {
  explicit DemodColumns(const std::vector<vqDemodSample>& samples);
  std::vector<std::uint64_t> timestamp;
  std::vector<double> x, y, frequency, phase, auxin0, auxin1;
  std::vector<std::uint32_t> bits;
};

class MATInterface {
public:
  // Scalars: 1 x 1 uint32, uint8 (both with their data in the tag), logical
  // and uint64.
  explicit MATInterface(unsigned int value);
  explicit MATInterface(unsigned char value);
  explicit MATInterface(bool value);
  explicit MATInterface(unsigned long value);
  // A 1 x n char array, one unit per byte (Latin-1).
  explicit MATInterface(const std::string& text);
  // The chunk header structure: trigger, dataloss, blockloss, invalidtimestamp.
  explicit MATInterface(const ContinousTime& header);

  // Chunk structures of each kind. recordFormat is the node's record-format
  // flag; only scope waves read it (full header or legacy layout).
  MATInterface(const vqDataChunk<vqDemodSample>& chunk, bool recordFormat);
  MATInterface(const vqDataChunk<vqAuxInSample>& chunk, bool recordFormat);
  MATInterface(const vqDataChunk<vqDioSample>& chunk, bool recordFormat);
  MATInterface(const vqDataChunk<vqScopeWave>& chunk, bool recordFormat);
  MATInterface(const vqDataChunk<vqPwaWave>& chunk, bool recordFormat);
  MATInterface(const vqDataChunk<CoreDouble>& chunk, bool recordFormat);
  MATInterface(const vqDataChunk<CoreInteger>& chunk, bool recordFormat);
  MATInterface(const vqDataChunk<std::uint64_t>& chunk, bool recordFormat);
  MATInterface(const vqDataChunk<std::string>& chunk, bool recordFormat);
  MATInterface(const vqDataChunk<vqTreeChanged>& chunk, bool recordFormat);
  MATInterface(const vqDataChunk<vqWaveProperty>& chunk, bool recordFormat);
  MATInterface(const vqDataChunk<CoreAsyncReply>& chunk, bool recordFormat);
  MATInterface(const vqDataChunk<vqAnyCluster>& chunk, bool recordFormat);

  // The element of a whole node (see above); compiled for the thirteen kinds.
  template <typename T>
  MATInterface(const vqData<T>& node, bool useLatestIfEmpty);

  const MATElementPtr& getElement() const { return element_i; }

  // The element tree of a path tree: a structure for every tree node with
  // fields, each leaf's node converted through MATVisitor, the empty element
  // for leaves without data.
  static MATElementPtr mxTreeConversion(mattree<vqNodePtr>& tree);

private:
  MATElementPtr element_i;
};

}  // namespace norvex
