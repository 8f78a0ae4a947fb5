#pragma once
// Signal tables of module results that NodePropertyManager's own lookup does
// not read: the sweeper's per-point statistics and the zoom FFT's spectra.
// The modules read them in their own listSignals and getProperty. Built on
// first use, never changed afterwards, read without a lock.

#include "NodeProps.hpp"

#include <string>

namespace norvex {

// Sweeper result signals by path pattern (7 patterns).
const NodeSigPropsMapping& sweeperNodeSigPropsMapping();

// The 84 demodulator signals of the sweeper (seven quantities, twelve variants).
const SignalProps& sweeperDemodSignalProps();

// The zoom FFT signal kinds (20 names).
const SignalProps& zoomFFTSignalProps();

// The symbol of the spectrum of the frequency deviation, and of its power.
const std::string& FFTofF();
const std::string& FFTofFpwr();

// The set of the PLL advisor's amplitude signal.
const NodeProps& pllAdvisorProps();

}  // namespace norvex
