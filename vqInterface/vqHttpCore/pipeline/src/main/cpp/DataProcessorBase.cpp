#include "DataProcessorBase.hpp"

#include <utility>

namespace norvex {

DataProcessorBase::DataProcessorBase(std::string id, std::string path, std::int64_t index)
    : id_i(std::move(id)), path_i(std::move(path)), index_i(index) {}

std::string DataProcessorBase::signalString(const std::string& path, const std::string& signal) {
  return signal.empty() ? path : path + "." + signal;
}

void DataProcessorBase::updateTransform(const Limit& x, const Limit& y) {
  transformation_i.updateAll(x, y);
  // The copies must not call back into the plot that owns the originals.
  for (auto [copy, source] : {std::pair{&xLimit_i, &x}, std::pair{&yLimit_i, &y}}) {
    copy->setChangeCallback(nullptr);
    copy->setScreenOffset(source->screenOffset());
    copy->setScreenLength(source->screenLength());
    copy->updateFrom(*source);
  }
}

}  // namespace norvex
