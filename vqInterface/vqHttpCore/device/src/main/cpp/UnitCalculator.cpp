#include "UnitCalculator.hpp"

#include "Device.hpp"
#include "PathSubscription.hpp"
#include "Pather.hpp"
#include "SessionContext.hpp"

namespace norvex {

const char* const kUnitChangePath = "/local/unitchange";

void UnitCalculator::bindInt(IntList& list, const std::string& path) {
  bindInto(&context_i, *this, list, path, &UnitCalculator::onChangeUnit, std::int64_t(0));
}

void UnitCalculator::bindString(StringList& list, const std::string& path, const std::string& value) {
  bindInto(&context_i, *this, list, path, &UnitCalculator::onChangeUnit, value);
}

void UnitCalculator::bindDouble(DoubleList& list, const std::string& path) {
  bindInto(&context_i, *this, list, path, &UnitCalculator::onChangeUnit, 0.0);
}

void UnitCalculator::bindArithmetic(ArithmeticLists& lists, const std::string& kind, std::size_t count, bool valueFirst,
                                    const std::string& device) {
  Pather pather("device", device);
  pather.arg("kind", kind);
  for (std::size_t i = 0; i < count; ++i) {
    pather.arg("index", i);
    bindInt(lists.mode, pather.str("/$device$/$kind$/$index$/mode"));
    const auto demodSelects = [&] {
      for (int op = 0; op < 2; ++op) {
        pather.arg("op", op);
        bindInt(lists.demodSelect[op], pather.str("/$device$/$kind$/$index$/ops/$op$/demodselect"));
      }
    };
    const auto values = [&] {
      for (int op = 0; op < 2; ++op) {
        pather.arg("op", op);
        bindInt(lists.value[op], pather.str("/$device$/$kind$/$index$/ops/$op$/value"));
      }
    };
    if (valueFirst) {
      values();
      demodSelects();
    } else {
      demodSelects();
      values();
    }
    for (int op = 0; op < 2; ++op) {
      pather.arg("op", op);
      bindInt(lists.coeff[op], pather.str("/$device$/$kind$/$index$/ops/$op$/coeff"));
    }
    for (int op = 0; op < 2; ++op) {
      pather.arg("op", op);
      bindString(lists.scalingUnit[op], pather.str("/local/$kind$/$index$/scalingunit$op$"), "");
    }
    for (int op = 0; op < 2; ++op) {
      pather.arg("op", op);
      bindDouble(lists.scale[op], pather.str("/$device$/$kind$/$index$/ops/$op$/scale"));
    }
  }
}

void UnitCalculator::initialize(const Device& device) {
  bindBool(&context_i, unitChange_i, kUnitChangePath, false);
  // A pulse: true at the notify step after a change, back to false at the
  // one after that.
  context_i.paths_i.setAutoReset(kUnitChangePath);

  const std::string serial = device.deviceSerial();
  Pather pather("device", serial);
  const auto each = [&](Feature_enum kind, auto bind) {
    for (std::size_t i = 0; i < device.featureCount(kind); ++i) {
      pather.arg("index", i);
      bind(i);
    }
  };

  each(FEATURE_DEMODS, [&](std::size_t i) {
    if (device.demodHasFeature(capability::adcselect, i)) {
      // A fixed input: nothing to follow.
      demodInputs_i.push_back(std::make_shared<LocalParameterInt>(
          &context_i, std::int64_t(device.demodGetFeature(capability::adcselect, i))));
    } else {
      bindInt(demodInputs_i, pather.str("/$device$/demods/$index$/adcselect"));
    }
  });
  bindInt(scopeInputs_i, pather.str("/$device$/scopes/0/channels/0/inputselect"));
  bindInt(scopeInputs_i, pather.str("/$device$/scopes/0/channels/1/inputselect"));
  each(FEATURE_PWAINPUTS,
       [&](std::size_t) { bindInt(inputPwaInputs_i, pather.str("/$device$/inputpwas/$index$/inputselect")); });
  each(FEATURE_BOXCARS,
       [&](std::size_t) { bindInt(boxcarInputs_i, pather.str("/$device$/boxcars/$index$/inputselect")); });
  each(FEATURE_PWAOUTPUTS,
       [&](std::size_t) { bindInt(outputPwaInputs_i, pather.str("/$device$/outputpwas/$index$/inputselect")); });
  each(FEATURE_PIDS, [&](std::size_t) {
    bindInt(pidInputs_i, pather.str("/$device$/pids/$index$/input"));
    bindInt(pidInputChannels_i, pather.str("/$device$/pids/$index$/inputchannel"));
    bindInt(pidOutputs_i, pather.str("/$device$/pids/$index$/output"));
  });
  bindArithmetic(aucarts_i, "aucarts", device.featureCount(FEATURE_AUCARTS), false, serial);
  bindArithmetic(aupolars_i, "aupolars", device.featureCount(FEATURE_AUPOLARS), true, serial);

  // The unit texts of the sources an input selector value addresses, in
  // selector order.
  for (const InputSource& source : inputSources(device)) {
    pather.arg("index", source.index);
    switch (source.kind) {
      case FEATURE_SIGINS: bindString(inputUnits_i, pather.str("/local/sigins/$index$/scaling/unit"), "V"); break;
      case FEATURE_CURRINS: bindString(inputUnits_i, pather.str("/local/currins/$index$/scaling/unit"), "A"); break;
      case FEATURE_TRIGGERS: bindString(inputUnits_i, pather.str("/local/trigger/$index$/scaling/unit"), ""); break;
      case FEATURE_AUXOUTS: bindString(inputUnits_i, pather.str("/local/auxout/$index$/scaling/unit"), "V"); break;
      case FEATURE_AUXINS: bindString(inputUnits_i, pather.str("/local/auxin/$index$/scaling/unit"), "V"); break;
      default: bindString(inputUnits_i, pather.str("/local/demods/$index$/scaling/unit"), "deg"); break;
    }
  }

  initialized_i = true;
}

void UnitCalculator::onChangeUnit(const std::string&) {
  // Written every time: several changes before one notify give one pulse.
  if (unitChange_i) unitChange_i->set(true);
}

}  // namespace norvex
