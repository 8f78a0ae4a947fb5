#include "SaveEngine.hpp"

namespace norvex {

SaveEngine::SaveEngine(exception::ExceptionCarrier& carrier, const std::string& dataPath, int apiLevel,
                       const std::string& sessionFolder)
    : VQBase(std::make_shared<impl::SaveEngineImpl>(carrier, dataPath, apiLevel, sessionFolder)) {}

}  // namespace norvex
