#include "SaveEngine.hpp"

namespace norvex {

std::string describeSaveTrouble(const SaveTrouble& trouble) {
  const std::string lost = std::to_string(trouble.lost) + (trouble.lost == 1 ? " sample" : " samples");
  if (trouble.reason.empty()) {
    if (trouble.lost == 0) return std::string();
    return lost + " could not be written" + (trouble.lostToFullDisk ? " while the disk was full" : "") +
           "; the recording goes on in a new file.";
  }
  std::string text = trouble.diskFull ? "The disk is full: "
                                      : "The recording cannot be written (" + trouble.reason + "): ";
  text += std::to_string(trouble.waiting) + (trouble.waiting == 1 ? " sample waits" : " samples wait") +
          " to be written";
  if (trouble.lost > 0) text += ", " + lost + " could not be written";
  return text + (trouble.diskFull ? ". The recording goes on once there is space."
                                  : ". The recording goes on once a write succeeds.");
}

SaveEngine::SaveEngine(exception::ExceptionCarrier& carrier, const std::string& dataPath, int apiLevel,
                       const std::string& sessionFolder)
    : VQBase(std::make_shared<impl::SaveEngineImpl>(carrier, dataPath, apiLevel, sessionFolder)) {}

}  // namespace norvex
