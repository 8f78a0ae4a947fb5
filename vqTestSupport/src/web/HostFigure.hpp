#pragma once
// Test-only page classes for the web server's test build: a host figure
// with one plot of a test kind and a level marker bound to a device node.
// The rule that names the class gives the node, the signal whose unit the
// vertical axis shows (the node's own by default) and the vertical range:
//   <rule data-vqconfig="..." backingClass="TestHostFigure"
//         node="/dev0/oscs/0/freq" unitPath="/dev0/demods/0/sample.Freq"
//         min="0" max="2e6"/>
// Never linked into vqWebServer.

#include "PageBuilder.hpp"

namespace norvex {
namespace test {

// The class table of the program with "TestHostFigure" added.
const PageObjectMakers& hostFigureObjectMakers();

}  // namespace test
}  // namespace norvex
