#pragma once
// The hidden half of the older server's dispatcher thread: it moves the
// device trees' replies and samples to the sessions, once per protocol.

#include "DispatcherOld.hpp"
#include "SessionActions.hpp"
#include "ThreadReport.hpp"
#include "VQBaseImpl.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <array>
#include <vector>

namespace norvex {
namespace impl {

class DispatcherImpl final : public VQBaseImpl {
public:
  DispatcherImpl(const std::string& name, exception::ExceptionCarrier& carrier);
  ~DispatcherImpl() override;

  void pre() override;
  void logClassData(std::ostream& os) override { reportThread(os, *this); }
  void run() override;

  // One round; true when a reply record was taken. Public for the tests,
  // which drive rounds without the thread.
  bool round(bool burstDue);

private:
  void drainBatch(Endpoint& endpoint);
  void deliverRecord(DispatcherTree& tree);
  void DispatcherConvertNormal(SessionRecord& session, const Endpoint& endpoint, const std::uint8_t* recordBytes,
                               std::uint32_t length);
  void DispatcherConvertBurst(SessionRecord& session, const Endpoint& endpoint, const std::uint8_t* batch,
                              std::uint32_t length);
  void DispatcherConvertReferenced(SessionRecord& session, const Endpoint& endpoint, const std::uint8_t* recordBytes,
                                   std::uint32_t length);

  boost::posix_time::ptime lastBurstTime_i;
  boost::posix_time::ptime roundTime_i;
  std::array<bool, 3> normalConverted_i{};
  std::array<bool, 3> burstConverted_i{};
  std::vector<std::uint8_t> burstInput_i;
  std::vector<std::uint8_t> referencedOutput_i;
  std::array<std::vector<std::uint8_t>, 3> normalOutput_i;
  std::array<std::uint32_t, 3> normalLength_i{};
  std::array<std::vector<std::uint8_t>, 3> burstOutput_i;
  std::array<std::uint32_t, 3> burstLength_i{};
  std::array<NormalConversion, 3> normalConversion_i{};
  std::array<BurstConversion, 3> burstConversion_i{};
  std::uint64_t busyRounds_i = 0;
};

}  // namespace impl
}  // namespace norvex
