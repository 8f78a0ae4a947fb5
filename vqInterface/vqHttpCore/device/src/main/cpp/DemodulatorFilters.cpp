/*
 * Keeps a shown filter value per demodulator in step with the device's time constant and filter
 * order, and copies one demodulator's settings to the others while a chain switch is on. Device
 * changes are converted to the shown value, and shown changes are converted back. The selection
 * decides the conversion: 0 time constant, 1 noise equivalent bandwidth, 2 bandwidth at 3 dB.
 */
#include "DemodulatorFilters.hpp"

#include "DemodulatorFilter.hpp"
#include "PathIndex.hpp"
#include "VQAPIException.hpp"

#include <algorithm>

namespace norvex {
namespace detail {

namespace {

[[noreturn]] void illegalTcBwSetting() {
  VQ_THROW(VQAPIException::withStatus(0x8000, "Illegal tc/bw conversion setting."));
}

DemodulatorFilter filterOf(std::int64_t order) {
  // A negative order is as illegal as 9: the filter refuses both.
  return DemodulatorFilter(order < 0 ? 0 : static_cast<std::uint64_t>(order));
}

}  // namespace

DemodulatorFilters::DemodulatorFilters(SessionContext& context)
    : tcBwSelect_i(std::make_shared<LocalParameterInt>(&context, 0)),
      chainTc_i(std::make_shared<LocalParameterBool>(&context, false)),
      chainRate_i(std::make_shared<LocalParameterBool>(&context, false)) {}

// ---- Time constant and bandwidth ---------------------------------------------

double DemodulatorFilters::tcToShown(double timeConstant, std::int64_t order) const {
  switch (tcBwSelect_i->get()) {
    case 0: return timeConstant;
    case 1: return filterOf(order).tc2nebw(timeConstant);
    case 2: return filterOf(order).tc2bw3dB(timeConstant);
    default: illegalTcBwSetting();
  }
}

// Inverts tcToShown only under the same selection and order, so both read them at the moment of
// the call.
double DemodulatorFilters::shownToTc(double shown, std::int64_t order) const {
  switch (tcBwSelect_i->get()) {
    case 0: return shown;
    case 1: return filterOf(order).nebw2tc(shown);
    case 2: return filterOf(order).bw3dB2tc(shown);
    default: illegalTcBwSetting();
  }
}

// The time constants stay as they are: a new selection only changes how they are expressed.
void DemodulatorFilters::onSelect() {
  for (std::size_t i = 0; i < tcBw_i.size(); ++i) {
    tcBw_i[i]->setIfChanged(tcToShown(timeConstant_i.at(i)->get(), filterOrder_i.at(i)->get()));
  }
}

void DemodulatorFilters::onDeviceTc(const std::string& path) {
  if (tcBw_i.empty()) return;
  const std::size_t demod = extractIndexFromPathLevel(path, 2);
  tcBw_i.at(demod)->setIfChanged(tcToShown(timeConstant_i.at(demod)->get(), filterOrder_i.at(demod)->get()));
  // The last demodulator changed before chaining becomes the reference; while chained it stays
  // fixed, or the copies written to the others would move it.
  if (!chainTc_i->get()) chainTcIndex_i = demod;
}

void DemodulatorFilters::onShownTc(const std::string& path) {
  const std::size_t demod = extractIndexFromPathLevel(path, 2);
  timeConstant_i.at(demod)->setIfChanged(shownToTc(tcBw_i.at(demod)->get(), filterOrder_i.at(demod)->get()));
}

void DemodulatorFilters::onChainTc() {
  if (!chainTc_i->get() || tcBw_i.empty()) return;
  // The empty case has returned above, so size minus 1 cannot wrap round.
  const std::size_t reference = std::min<std::size_t>(chainTcIndex_i, tcBw_i.size() - 1);
  const std::int64_t order = filterOrder_i.at(reference)->get();
  const double shown = tcBw_i[reference]->get();
  // Each shown value written reaches onShownTc at the next poll,
  // which sends the matching time constant.
  for (std::size_t i = 0; i < tcBw_i.size(); ++i) {
    // The order is copied too, since one bandwidth means another time constant at another order.
    filterOrder_i.at(i)->setIfChanged(order);
    tcBw_i[i]->setIfChanged(shown);
  }
}

void DemodulatorFilters::onDeviceRate(const std::string& path) {
  if (rate_i.empty()) return;
  // As for the time constant, the reference is followed only while the rates are not chained.
  if (!chainRate_i->get()) chainRateIndex_i = extractIndexFromPathLevel(path, 2);
}

void DemodulatorFilters::onChainRate() {
  if (!chainRate_i->get() || rate_i.empty()) return;
  const std::size_t reference = std::min<std::size_t>(chainRateIndex_i, rate_i.size() - 1);
  const double rate = rate_i[reference]->get();
  for (const auto& entry : rate_i) entry->setIfChanged(rate);
}

}  // namespace detail
}  // namespace norvex
