#pragma once
// The PLL advisor's public face ("pllAdvisor"), made by the client object.

#include "DAQBase.hpp"
#include "PllAdvisorImpl.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace norvex {

class PllAdvisor : public DAQModule<impl::PllAdvisorImpl> {
public:
  // The time-out is accepted like every module's and not used.
  PllAdvisor(exception::ExceptionCarrier& carrier, const std::string& host, unsigned int port, VQAPIVersion_enum level,
             std::uint64_t timeout, const std::string& sessionName);

  void setWaveProperties(const std::string&, const std::vector<vqWaveProperty>&) override {}

  impl::PllAdvisorImpl& implementation() { return *module(); }
};

}  // namespace norvex
