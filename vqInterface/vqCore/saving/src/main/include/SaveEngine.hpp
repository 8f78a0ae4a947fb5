#pragma once
// The save engine of a web session: a thread that writes the session's
// streamed data to disk while saving is on. The session hands over one chunk
// per node with the saving switches of that interval; the engine cuts the
// data at the switches into recordings and writes each into the numbered
// folders stream_NNN below the session's save directory, as MAT or CSV files.
// Emptied chunk buffers go back to the session with its next hand-over.

#include "SaveEngineImpl.hpp"
#include "VQBase.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

// Makes the session folder `name` below the data folder (or, when empty, the
// user's home folder) and returns its name. Two servers on one data folder,
// or a server restarted within the second, make the same name: the second
// takes "<name>_2", "<name>_3", ..., so that no two sessions write into one
// folder. When the folder cannot be made at all, the name is returned and
// the save engine reports the failure at its first write.
std::string claimSessionFolder(const std::string& dataPath, const std::string& name);

class SaveEngine : public VQBase {
public:
  // The save directory is the data folder (or, when empty, the user's home
  // folder) joined with the session folder. The thread is not started.
  SaveEngine(exception::ExceptionCarrier& carrier, const std::string& dataPath, int apiLevel,
             const std::string& sessionFolder);

  void pre() override { engine().pre(); }
  void run() override { engine().run(); }

  // Moves `chunkCount` chunks of every node of `session` to the engine with
  // the switches of their interval, and returns emptied chunks into
  // `sessionRecycler`.
  void queueData(DAQNodeTree& session, const StreamingTransitions_t& transitions, std::uint64_t chunkCount,
                 DAQNodeTree& sessionRecycler) {
    engine().queueData(session, transitions, chunkCount, sessionRecycler);
  }
  // The node paths to save from the next batch queued on, whenever the
  // engine takes it; an empty list keeps the current one.
  void setSignals(const std::vector<std::string>& paths) { engine().setSignals(paths); }
  // The folder of the recording; empty before the first save.
  std::string getSaveDirectory() { return engine().getSaveDirectory(); }
  std::uint64_t getSavedBytes() { return engine().getSavedBytes(); }
  // Why a batch was not written, once (empty: nothing refused).
  std::string takeSaveError() { return engine().takeSaveError(); }
  // What keeps the recording from the disk, if anything.
  SaveTrouble saveTrouble() { return engine().saveTrouble(); }

private:
  impl::SaveEngineImpl& engine() const { return static_cast<impl::SaveEngineImpl&>(*impl()); }
};

}  // namespace norvex
