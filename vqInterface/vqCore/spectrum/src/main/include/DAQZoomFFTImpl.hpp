#pragma once
// The zoom FFT module: spectra of every subscribed demodulator over blocks of
// 2^bit samples. The module thread polls its own connection, feeds each
// demodulator's samples to its block, publishes previews while a block
// fills and then a full spectrum every (1 - overlap) * 2^bit samples, and
// counts full spectra up to `loopcount` unless `endless`.
//
// Threads: the module thread changes the blocks and results while holding
// paramMutex_i (but not while it polls); a client's execute while the module
// is finished (re)starts it on the caller's thread, while it runs the restart
// is handed to the module thread, so the connection and the blocks are only
// ever used by one thread at a time. Lock order: paramMutex_i, then
// transferMutex_i.

#include "BinaryFFT.hpp"
#include "DAQBaseImpl.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace impl {

class DAQZoomFFTImpl : public DAQBaseImpl {
public:
  DAQZoomFFTImpl(const std::string& name, exception::ExceptionCarrier& carrier, const std::string& host,
                 unsigned int port, VQAPIVersion_enum level, std::uint64_t pollTimeout, const std::string& sessionName);
  ~DAQZoomFFTImpl() override;

  void pre() override;
  void run() override;
  void execute() override;
  void trigger() override {}
  bool getTimeStamp(std::uint64_t& timestamp) override { return getTimeStampImpl(timestamp, lastTimestamp_i); }
  void setWaveProperties(const std::string&, const std::vector<vqWaveProperty>&) override {}
  void subscribeSpecifics(const std::string& path) override;
  void unsubscribeSpecifics(const std::string& path) override;
  void readSpecifics(DAQNodeTree& tree) override;
  bool readSpecificsWithoutWaiting(DAQNodeTree& tree) override;
  std::vector<std::string> listSignals(const std::string&) const override { return {}; }
  const PropertyValue& getProperty(const std::string& signal, const std::string& property) const override;
  double progress() const { return progress_i; }

  // Spectra published, and device reports that restarted a block, since
  // construction.
  std::uint64_t transformCount() const { return transformCount_i; }
  std::uint64_t deviceReportCount() const { return deviceReportCount_i; }
  // How long a read or a save waits for the module thread.
  void setReadTimeout(double seconds) { timeout_i = seconds; }

private:
  bool transferModuleParams();
  void conditionallyTransferModuleParams();
  // Checks what a start needs; throws the user's error.
  void checkStart() const;
  // (Re)starts the measurement; paramMutex_i held.
  void executeImpl();
  // One demodulator sample event or device event; paramMutex_i held.
  void handleEvent();
  void publish(BinaryFFT& block, const std::string& path);
  void serveRead();
  // The results of a finished measurement into `tree`; false, untouched,
  // while it runs. paramMutex_i held.
  bool takeFinishedResults(DAQNodeTree& tree);
  void serveSave(bool asked);

  std::atomic<double> progress_i{0};
  bool newChunkPending_i = true;
  std::unique_ptr<VQEvent, void (*)(VQEvent*)> event_i;
  double timeBase_i = kDefaultTimeBase;
  DAQNodeTree resultTree_i;
  DAQNodeTree transferTree_i;
  std::uint64_t loopCounter_i = 0;
  std::uint64_t pollTimeout_i;
  bool paramsTransferred_i = false;
  std::string demodsPath_i;
  std::map<std::string, std::shared_ptr<BinaryFFT>> blocks_i;
  std::string device_i;
  std::uint64_t bits_i = 15;
  std::uint64_t mode_i = 0;
  std::uint64_t loopCount_i = 1;
  bool endless_i = false;
  bool absolute_i = false;
  double overlap_i = 0;
  double settlingTime_i = 0;
  double settlingTc_i = 0;
  std::uint32_t window_i = FFT_WINDOW_HANN;
  std::vector<DemodInfo> demodInfo_i = std::vector<DemodInfo>(8);
  std::atomic<std::uint64_t> lastTimestamp_i{0};
  // A restart the module thread runs at its next step.
  bool restartPending_i = false;
  std::atomic<std::uint64_t> transformCount_i{0};
  std::atomic<std::uint64_t> deviceReportCount_i{0};

  std::shared_ptr<ModuleParamString> device_p;
  std::shared_ptr<ModuleParamInt> bit_p;
  std::shared_ptr<ModuleParamDouble> overlap_p;
  std::shared_ptr<ModuleParamInt> mode_p;
  std::shared_ptr<ModuleParamInt> loopcount_p;
  std::shared_ptr<ModuleParamInt> endless_p;
  std::shared_ptr<ModuleParamInt> absolute_p;
  std::shared_ptr<ModuleParamDouble> settlingTime_p;
  std::shared_ptr<ModuleParamDouble> settlingTc_p;
  std::shared_ptr<ModuleParamInt> window_p;

  boost::mutex transferMutex_i;
  steady_condition_variable transferCondition_i;
  std::atomic<bool> readRequested_i{false};
  bool readServed_i = false;
};

}  // namespace impl
}  // namespace norvex
