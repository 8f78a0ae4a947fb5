#pragma once
// The PID advisor's public face ("pidAdvisor"), made by the client object.

#include "DAQBase.hpp"
#include "PidAdvisorImpl.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace norvex {

class PidAdvisor : public DAQModule<impl::PidAdvisorImpl> {
public:
  // The time-out is accepted like every module's and not used.
  PidAdvisor(exception::ExceptionCarrier& carrier, const std::string& host, unsigned int port, VQAPIVersion_enum level,
             std::uint64_t timeout, const std::string& sessionName);

  void setWaveProperties(const std::string&, const std::vector<vqWaveProperty>&) override {}

  impl::PidAdvisorImpl& implementation() { return *module(); }
};

}  // namespace norvex
