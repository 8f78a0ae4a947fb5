#include "DataProcessorWavePNGScope.hpp"

#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/exception/diagnostic_information.hpp>

#include <utility>

namespace norvex {

DataProcessorWavePNGScope::DataProcessorWavePNGScope(std::string id, std::string path, std::int64_t index,
                                                     exception::ExceptionCarrier& carrier)
    : DataProcessorWavePNG<double, float>(std::move(id), std::move(path), index),
      thread_i(std::make_unique<ScopeProcessorThread>(carrier)) {
  thread_i->start();
}

DataProcessorWavePNGScope::~DataProcessorWavePNGScope() {
  // A job writes into processed_i and reads shots_i: it must end before they go.
  try {
    thread_i->stop();
  } catch (...) {
    VQLOG(error) << "Stopping the scope shot processing failed: " << boost::current_exception_diagnostic_information();
  }
}

void DataProcessorWavePNGScope::configureRaster(std::int64_t count, bool persistent, bool reset, bool clear) {
  DataProcessorWavePNG<double, float>::configureRaster(count, persistent, reset, clear);
  shotAveragingCount_i = count;
}

void DataProcessorWavePNGScope::findPeaks(double x0, double x1) {
  peakFilter_i.setScales(1.0, physYScaling());
  DataProcessorWavePNG<double, float>::findPeaks(x0, x1);
}

}  // namespace norvex
