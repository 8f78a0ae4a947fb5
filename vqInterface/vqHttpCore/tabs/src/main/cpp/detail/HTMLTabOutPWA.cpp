/*
 * Defines an output PWA tab purely as a configuration of PwaAnalyserTab: the constant layout
 * carries the names, node names and behaviour flags, and the class adds no handling of its own
 * here.
 */
#include "detail/HTMLTabOutPWA.hpp"

namespace norvex {
namespace impl {

namespace {

// Stopped at the start; an acquisition time without end says so.
const PwaAnalyserTab::Layout kOutPwaLayout{"PWA",
                                           "OutPWA",
                                           false,
                                           "outputpwas",
                                           "",
                                           "transformation",
                                           "vq-figure vq-outpwa",
                                           /*runAtStart*/ false,
                                           /*neverFinishText*/ true,
                                           /*emptyWaveResets*/ true,
                                           /*emptySignalDraws*/ true};

}  // namespace

// The base receives the shared constant, which has static storage and so does not depend on the
// lifetime of a single tab.
HTMLTabOutPWA::HTMLTabOutPWA(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                             SessionContext* context)
    : PwaAnalyserTab(kOutPwaLayout, id, valueFormat, parentId, context) {}

HTMLTabOutPWA::~HTMLTabOutPWA() = default;

}  // namespace impl
}  // namespace norvex
