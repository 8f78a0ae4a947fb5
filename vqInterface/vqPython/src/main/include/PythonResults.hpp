#pragma once
// Results of the Python client as Python objects: a node tree becomes nested
// dicts keyed by the levels of its (lower-case) paths, each node the object
// of its kind. Streamed samples come as numpy arrays, one per field
// (timestamps uint64, values float64), with the chunk's "time" header; the
// kinds MATLAB returns as structure arrays (scope and PWA waves, clusters,
// tree changes, wave properties, asynchronous replies) come as lists of
// dicts, one per record. A node of separate results (each sweep, each
// trigger) is a list with one entry per chunk, oldest first; any other node
// shows its newest chunk; a node without data is None. Text nodes are lists
// of bytes; in `settings` (a get's tree) one value is a str itself. Called
// with the GIL.

#include "DAQNode.hpp"
#include "DAQSamples.hpp"

#include <pybind11/pybind11.h>

namespace norvex {
namespace python {

pybind11::object treeResult(const DAQNodeTree& tree, bool settings = false);
pybind11::object nodeResult(const vqNode& node, bool settings = false);
pybind11::dict sampleResult(const vqDemodSample& sample);
pybind11::dict dioResult(const vqDioSample& sample);
pybind11::dict auxInResult(const vqAuxInSample& sample);

}  // namespace python
}  // namespace norvex
