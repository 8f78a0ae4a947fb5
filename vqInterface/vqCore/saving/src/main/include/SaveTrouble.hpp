#pragma once
// What a session's save engine tells of writes that fail.

#include <cstdint>
#include <string>

namespace norvex {

// What keeps the recording from the disk. A failed write does not end the
// recording: its data are held and written again once a write succeeds, up
// to a bound, beyond which the oldest held data are given up.
struct SaveTrouble {
  // Why the latest write failed; empty once writes succeed again.
  std::string reason;
  // The save folder's file system has no space left.
  bool diskFull = false;
  // Samples of the recorded nodes held for a later write.
  std::uint64_t waiting = 0;
  // Samples given up since the recording began.
  std::uint64_t lost = 0;
  // They were given up while the disk was full.
  bool lostToFullDisk = false;

  bool operator==(const SaveTrouble& o) const {
    return reason == o.reason && diskFull == o.diskFull && waiting == o.waiting && lost == o.lost &&
           lostToFullDisk == o.lostToFullDisk;
  }
  bool operator!=(const SaveTrouble& o) const { return !(*this == o); }
};

// The recording bar's words for a trouble: empty when there is none to tell.
std::string describeSaveTrouble(const SaveTrouble& trouble);

}  // namespace norvex
