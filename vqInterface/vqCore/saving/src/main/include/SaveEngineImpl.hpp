#pragma once
// Inside of the save engine (see SaveEngine.hpp). Its steps run on the
// engine's thread; queueData, setSignals and the two getters are called from
// the session's thread. Two locks, never held together: one for the pending
// signal list, one for the queued data, the recycler and what is published.

#include "CSVInterface.hpp"
#include "DAQNode.hpp"
#include "MATInterfaceWrapper.hpp"
#include "SaveTrouble.hpp"
#include "VQBaseImpl.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

namespace impl {

class SaveEngineImpl : public VQBaseImpl {
public:
  // One recording's data of a batch; `second` set: the recording ends here.
  using Piece = std::pair<DAQNodeTree, bool>;
  // Idle steps after which the spare buffers are freed.
  static constexpr std::uint64_t kLongIdleSteps = 200;

  SaveEngineImpl(exception::ExceptionCarrier& carrier, const std::string& dataPath, int apiLevel,
                 const std::string& sessionFolder);

  void queueData(DAQNodeTree& session, const StreamingTransitions_t& transitions, std::uint64_t chunkCount,
                 DAQNodeTree& sessionRecycler);
  void setSignals(const std::vector<std::string>& paths);
  std::string getSaveDirectory();
  std::uint64_t getSavedBytes();
  // Why the latest batch was not written (a CSV separator the writer
  // refuses), once; empty when nothing was refused since the last call.
  std::string takeSaveError();
  SaveTrouble saveTrouble();

  void pre() override;
  void run() override;
  // Writes what is still queued.
  void post() override;

  // The pause of an idle step (100 ms); tests shorten it.
  void setIdlePause(std::chrono::milliseconds pause) { idlePause_i = pause; }
  std::uint64_t idleSteps() const { return idleSteps_i; }
  // The pause between two tries of a failed write (1 s), and the bytes of
  // samples held for it (queued ones included) beyond which the oldest are
  // given up (128 MiB); tests lower both.
  void setRetryPause(std::chrono::milliseconds pause) { retryPause_i = pause; }
  void setHoldLimit(std::uint64_t bytes) { holdLimit_i = bytes; }

private:
  // Takes the next queued batch and writes it; false when there was none to
  // write.
  bool saveNext();
  // `signals` (a batch's list; empty: the one before goes on) becomes the
  // active list; true when it differs from the one before.
  bool takeSignals(std::vector<std::string>& signals);
  // The next queued batch into the working tree, its switches into
  // `transitions` and the signal list it was handed over with into
  // `signals`; frees the spare buffers after a long idle time.
  void takeBatch(StreamingTransitions_t& transitions, std::vector<std::string>& signals);
  // Moves the chunks of the front hand-over into the working tree.
  void takeFrontChunks();
  void save(const StreamingTransitions_t& transitions, bool signalsChanged);
  // One part of a batch waiting to be written: the whole batch going on
  // (`single`, the working tree's active nodes) or one recording's piece.
  struct Part {
    Piece piece;
    StreamingTransition entry;
    bool single = false;
    // The data are still the working tree's (not yet held apart).
    bool inWorkingTree = false;
    bool signalsChanged = false;
  };
  // Writes the parts in order; false when one failed, which stays first
  // (the nodes it wrote in full are taken out of it).
  bool writeParts();
  void writePart(Part& part);
  void writeFailed(Part& part, const std::string& reason);
  // Gives up the oldest held parts while more is held than the bound.
  void holdWithinLimit();
  // The samples of the held parts and the queued batches, and their bytes.
  std::pair<std::uint64_t, std::uint64_t> heldSamples();
  // Keeps an empty node of each listed path of `tree` the running recording
  // has not met yet.
  void rememberNodes(const DAQNodeTree& tree);
  // Shows folder `directory` and the bytes of its files to the session.
  void publish(std::uint64_t directory);
  std::vector<Piece> split(const StreamingTransitions_t& transitions) const;
  // Brings both writers to the directory number of the next part.
  void selectFileFormat(bool signalsChanged, const StreamingTransition& entry, std::uint64_t& directory);
  // The CSV writer for the recording's separator; a bad separator is refused
  // here, before anything of the part is written.
  CSVInterface& csvWriter(const std::string& separator, std::uint64_t directory);
  std::uint64_t directoryCounter() const;
  void makeSaveDirectory();

  std::string dataPath_i;
  DAQNodeTree workingTree_i;
  DAQNodeTree incomingTree_i;
  std::vector<StreamingTransitions_t> queue_i;
  // Beside each queued batch, the signal list set before it was queued
  // (empty: unchanged): a batch is written with its own nodes even when the
  // list changed again before the engine took it.
  std::vector<std::vector<std::string>> queuedSignals_i;
  // Lists the engine is done with, for the next hand-overs to fill.
  std::vector<StreamingTransitions_t> spareTransitions_i;
  // The switches of the batch being saved (engine thread).
  StreamingTransitions_t transitions_i;
  DAQNodeTree recycler_i;
  // One empty node (one empty chunk) of each path the running recording
  // wrote; emptied when it closes.
  DAQNodeTree recordedNodes_i;
  // The running recording's switch-on, and whether a recorded node may still
  // bring samples from before it (a stream that lagged, or paused across it,
  // brings them, or the placeholders of its gap, in a later hand-over).
  tickType recordingStart_i = 0;
  bool beforeStartPending_i = false;
  std::string sessionFolder_i;
  std::string saveDirectory_i;
  std::uint64_t savedBytes_i = 0;
  std::int32_t currentFormat_i = -1;
  // Set by the session, taken along by the next queued batch.
  std::vector<std::string> pendingSignals_i;
  std::vector<std::string> activeSignals_i;
  std::mutex signalMutex_i;
  std::mutex dataMutex_i;
  // Made with the separator of the first CSV recording, made again when a
  // recording asks for another one.
  std::unique_ptr<CSVInterface> csv_i;
  // The separator of the latest recording, whatever its format.
  std::string separator_i;
  MATInterfaceWrapper mat_i;
  int apiLevel_i;
  bool directoryFresh_i = true;
  std::string publishedDirectory_i;
  std::string saveError_i;
  // The parts a failed write left, oldest first (engine thread), and when
  // they are tried again.
  std::vector<Part> unwritten_i;
  std::chrono::steady_clock::time_point retryAt_i;
  std::chrono::milliseconds retryPause_i{1000};
  std::uint64_t holdLimit_i = std::uint64_t{128} << 20;
  // Written on the engine thread, published under dataMutex_i.
  SaveTrouble trouble_i;
  // The stop writes once what it can and gives up what it cannot.
  bool finalPass_i = false;
  // A recording's end was given up unwritten: the next one starts a new
  // folder all the same.
  bool newDirectoryDue_i = false;
  std::uint64_t idleSteps_i = 0;
  std::chrono::milliseconds idlePause_i{100};
};

}  // namespace impl
}  // namespace norvex
