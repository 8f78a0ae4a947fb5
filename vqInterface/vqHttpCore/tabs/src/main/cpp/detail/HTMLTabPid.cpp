/*
 * Runs a PID tab that holds two copies of the controller terms, one of the device and one of the
 * advisor module, each with a shown form for the user. A change of a stored term refreshes its
 * shown form, and an edit of a shown term is converted and stored. One time-constant flag governs
 * the shown form of both copies, and two buttons copy the stored terms from one to the other.
 * init() registers the advisor module before subscribing to its paths, then starts it and creates
 * the plot. The chosen signal decides which advisor result the plot draws and whether its
 * horizontal axis is frequency or time.
 */
#include "detail/HTMLTabPid.hpp"

#include "DAQConnection.hpp"
#include "Device.hpp"
#include "DeviceSelectOptions.hpp"
#include "Escape.hpp"
#include "HTMLIdMap.hpp"
#include "HTMLObjectSelect.hpp"
#include "ModuleAccessor.hpp"
#include "PathSubscription.hpp"
#include "Pather.hpp"
#include "ResponseChunk.hpp"
#include "SVGLayout.hpp"
#include "SessionContext.hpp"
#include "UnitCalculator.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <stdexcept>

namespace norvex {
namespace impl {
namespace {

constexpr double kTwoPi = 6.283185307179586;
const char* const kZeroTc = "TC of kI cannot be zero. Will force non-TC mode.";

// A D-limit bandwidth and its time constant; zero means no limit.
double invertLimit(double value) { return value == 0 ? 0.0 : 1.0 / (kTwoPi * value); }

// A D limit is a bandwidth or a time constant, neither of them negative: a
// negative one typed becomes the smallest, 0 (no limit), which the entry's
// answer then says.
double dLimitTaken(LocalParameterDouble& shown) {
  // The field itself is corrected before it is read back, so the caller computes with the number
  // the page shows.
  if (shown.get() < 0) shown.set(0.0);
  return shown.get();
}

// The D term's time Td is the shown D itself in the time-constant form and
// D / P in gains: a time, never negative. A D entered (`changed` is its
// path) that makes it negative, below 0 or of the other sign than P, becomes
// 0, which the entry's answer then says; without P there is no Td to keep.
// A P entered of the other sign leaves D as it is, and so does the copy's
// showing of the D the far side holds (`held`, another client's).
double dTaken(LocalParameterDouble& shown, double p, bool tc, const std::string& changed, double held) {
  const double d = shown.get();
  // With P = 2 and D = -1 the quotient would be -0.5, so D counts as negative; with P = -2 and D =
  // -1 it is 0.5 and D stays. Testing signs avoids a division, and P = 0 yields false.
  const bool negative = tc ? d < 0 : ((p > 0 && d < 0) || (p < 0 && d > 0));
  // Three conditions protect a D that was not just typed. The exact comparison with `held` works
  // because the refresh puts the result of that same conversion into the field.
  if (negative && shown.hasPath(changed) && d != held) shown.set(0.0);
  return shown.get();
}

template <typename Parameter, typename Value>
std::shared_ptr<Parameter> make(SessionContext* context, const Value& value) {
  return std::make_shared<Parameter>(context, value);
}

// The label is a field's text, which the page shows as it is: the thin
// space is the character, not its markup.
std::string dLimitLabel(bool tc) { return tc ? "D Limit TC " : "D Limit BW 3\u2009dB "; }

}  // namespace

// The PID terms exist from construction on, so a handler of one term can read the others whichever
// is subscribed first. Fields created in init() are null until their turn, which is why
// onChangeDut(), onChangeAdvisorGrid() and onChangeAdvisorAdvancedMode() test some pointers.
HTMLTabPid::HTMLTabPid(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                       SessionContext* context)
    : HTMLFigureBase("PID", id, valueFormat, parentId, context),
      tcMode_i(make<LocalParameterBool>(context, false)),
      localP_i(make<LocalParameterDouble>(context, 0.0)),
      localI_i(make<LocalParameterDouble>(context, 0.0)),
      localD_i(make<LocalParameterDouble>(context, 0.0)),
      localDLimit_i(make<LocalParameterDouble>(context, 0.0)),
      p_i(make<LocalParameterDouble>(context, 0.0)),
      i_i(make<LocalParameterDouble>(context, 0.0)),
      d_i(make<LocalParameterDouble>(context, 0.0)),
      dLimitTc_i(make<LocalParameterDouble>(context, 0.0)),
      input_i(make<LocalParameterInt>(context, 0)),
      output_i(make<LocalParameterInt>(context, 0)),
      advisorLocalP_i(make<LocalParameterDouble>(context, 1.0)),
      advisorLocalI_i(make<LocalParameterDouble>(context, 10.0)),
      advisorLocalD_i(make<LocalParameterDouble>(context, 0.0)),
      advisorLocalDLimit_i(make<LocalParameterDouble>(context, 0.0)),
      advisorP_i(make<LocalParameterDouble>(context, 0.0)),
      advisorI_i(make<LocalParameterDouble>(context, 0.0)),
      advisorD_i(make<LocalParameterDouble>(context, 0.0)),
      advisorDLimitTc_i(make<LocalParameterDouble>(context, 0.0)),
      result_i(std::make_shared<LocalCallbackProxy>(context)) {}

HTMLTabPid::~HTMLTabPid() {
  // Null when init() never got as far as creating the module.
  if (!moduleAccessor_i) return;
  // An exception leaving a destructor would end the program, so a failed stop is only logged.
  try {
    moduleAccessor_i->stop();
  } catch (const std::exception& e) {
    VQLOG(warning) << "Stopping the PID advisor of " << id_i << " failed: " << e.what();
  }
}

HTMLTabPid::Terms HTMLTabPid::shownFromDevice(const Terms& device, bool tcMode) {
  if (tcMode) return {device.p, device.p / device.i, device.d / device.p, device.dLimit};
  return {device.p, device.i, device.d, invertLimit(device.dLimit)};
}

// Inverse of shownFromDevice(): 2, 0.5 and 0.5 in time-constant form give I = 2 / 0.5 = 4 and D =
// 0.5 * 2 = 1. A limit of 0 stays 0 in either form.
HTMLTabPid::Terms HTMLTabPid::deviceFromShown(const Terms& shown, bool tcMode) {
  if (tcMode) return {shown.p, shown.p / shown.i, shown.d * shown.p, shown.dLimit};
  return {shown.p, shown.i, shown.d, invertLimit(shown.dLimit)};
}

// The order of the steps matters: register the module, subscribe, tell the module its device and
// PID, start and execute it, and create the plot last, since it is given the module.
void HTMLTabPid::init() {
  using T = HTMLTabPid;
  Pather pather("device", context_i->device_i.deviceSerial());
  pather.arg("tab", id_i);
  pather.arg<unsigned long>("pid", index());
  const auto p = [&](const char* pattern) { return pather.str(pattern); };
  const LocalCallback none;
  // Creates a text field that the tab fills and the page displays. It is subscribed with an empty
  // callback because no handler reacts to it.
  const auto text = [&](std::shared_ptr<LocalParameterString>& out, const char* pattern, const char* value) {
    out = make<LocalParameterString>(context_i, std::string(value));
    subscribe(out, p(pattern), none);
  };

  // Module paths have handlers only once the module is registered.
  modulePath_i = p("/module/$tab$$pid$/pidAdvisor");
  moduleAccessor_i = std::make_shared<ModuleAccessorBase>(*context_i, modulePath_i);
  context_i->modules_i.registerModule(moduleAccessor_i);
  const std::string m = modulePath_i + "/";

  // These paths carry no tab id, so tabs for the same PID meet on the same paths, including the
  // time-constant flag. The advisor's shown fields below do contain the tab id.
  subscribe<T>(tcMode_i, p("/local/pids/$pid$/tc"), &T::onChangeTcMode);
  subscribe<T>(localP_i, p("/local/pids/$pid$/p"), &T::onChangePidLocal);
  subscribe<T>(localI_i, p("/local/pids/$pid$/i"), &T::onChangePidLocal);
  subscribe<T>(localD_i, p("/local/pids/$pid$/d"), &T::onChangePidLocal);
  makeLocalDouble(rate_i, p("/$device$/pids/$pid$/rate"), 1000.0);
  subscribe<T>(localDLimit_i, p("/local/pids/$pid$/dlimittimeconstant"), &T::onChangePidLocal);
  subscribe<T>(p_i, p("/$device$/pids/$pid$/p"), &T::onChangePid);
  text(pUnit_i, "/local/pids/$pid$/punit", "");
  subscribe<T>(i_i, p("/$device$/pids/$pid$/i"), &T::onChangePid);
  text(iUnit_i, "/local/pids/$pid$/iunit", "");
  subscribe<T>(d_i, p("/$device$/pids/$pid$/d"), &T::onChangePid);
  text(dUnit_i, "/local/pids/$pid$/dunit", "");
  subscribe<T>(dLimitTc_i, p("/$device$/pids/$pid$/dlimittimeconstant"), &T::onChangePid);
  text(dLimitUnit_i, "/local/pids/$pid$/dlimittimeconstantunit", "");
  text(dLimitLabel_i, "/local/pids/$pid$/dlimittimeconstantlabel", "");
  subscribe<T>(input_i, p("/$device$/pids/$pid$/input"), &T::onChangePidInput);
  text(setUnit_i, "/local/pids/$pid$/setunit", "");
  subscribe<T>(output_i, p("/$device$/pids/$pid$/output"), &T::onChangePidOutput);
  text(outputUnit_i, "/local/pids/$pid$/outputunit", "");
  text(dutGainUnitPath_i, "/local/pids/$pid$/dutgainunit", "");
  bindInt<T>(inputChannel_i, p("/$device$/pids/$pid$/inputchannel"), 0, &T::onChangePidInputChannel);

  // The advisor side.
  bindInt<T>(shownSignal_i, p("/local/$tab$/$pid$/pidAdvisor/shownsignal"), 0, &T::onChangeShownSignal);
  // The transfer buttons act once per press: the value falls back to false
  // at the next update.
  bindBool<T>(toAdvisor_i, p("/local/$tab$/$pid$/toadvisor"), false, &T::onChangeToAdvisor);
  context_i->paths_i.setAutoReset(p("/local/$tab$/$pid$/toadvisor"));
  bindBool<T>(toDevice_i, p("/local/$tab$/$pid$/todevice"), false, &T::onChangeToDevice);
  context_i->paths_i.setAutoReset(p("/local/$tab$/$pid$/todevice"));
  text(xUnit_i, "/local/$tab$/$pid$/pidAdvisor/xunit", "Hz");
  bindBool<T>(advancedMode_i, m + "advancedmode", false, &T::onChangeAdvisorAdvancedMode);
  bindDouble<T>(freqStart_i, m + "display/freqstart", 0.01, &T::onChangeAdvisorGrid);
  bindDouble<T>(freqStop_i, m + "display/freqstop", 10000.0, &T::onChangeAdvisorGrid);
  bindDouble<T>(timeStart_i, m + "display/timestart", 0.0, &T::onChangeAdvisorGrid);
  bindDouble<T>(timeStop_i, m + "display/timestop", 60.0, &T::onChangeAdvisorGrid);
  // Starts at 1, the value that onChangeAdvisorAdvancedMode() restores when the advanced mode is
  // off.
  tfInput_i = make<LocalParameterInt>(context_i, 1);
  subscribe(tfInput_i, m + "tf/input", none);
  tfOutput_i = make<LocalParameterInt>(context_i, 1);
  subscribe(tfOutput_i, m + "tf/output", none);
  subscribe<T>(advisorLocalP_i, p("/local/$tab$/$pid$/pidAdvisor/p"), &T::onChangePidAdvisorLocal);
  subscribe<T>(advisorLocalI_i, p("/local/$tab$/$pid$/pidAdvisor/i"), &T::onChangePidAdvisorLocal);
  subscribe<T>(advisorLocalD_i, p("/local/$tab$/$pid$/pidAdvisor/d"), &T::onChangePidAdvisorLocal);
  subscribe<T>(advisorLocalDLimit_i, p("/local/$tab$/$pid$/pidAdvisor/dlimittimeconstant"),
               &T::onChangePidAdvisorLocal);
  subscribe<T>(advisorP_i, m + "pid/p", &T::onChangePidAdvisor);
  subscribe<T>(advisorI_i, m + "pid/i", &T::onChangePidAdvisor);
  subscribe<T>(advisorD_i, m + "pid/d", &T::onChangePidAdvisor);
  subscribe<T>(advisorDLimitTc_i, m + "pid/dlimittimeconstant", &T::onChangePidAdvisor);
  makeLocalDouble(advisorRate_i, m + "pid/rate", 0.0);

  bindInt<T>(dutSource_i, m + "dut/source", 0, &T::onChangeDut);
  text(gainUnit_i, "/local/pids/$pid$/gainunit", "Gain (V)");
  // The module must know the device and the PID before its first execution below.
  moduleAccessor_i->setString(m + "device", context_i->device_i.deviceSerial());
  moduleAccessor_i->setInt(m + "index", static_cast<std::int64_t>(index()));
  bindBool<T>(unitChange_i, "/local/unitchange", false, &T::onChangeInputScalingUnit);
  // Only the Bode result is subscribed; onChangeResult() then refreshes whichever wave is
  // displayed.
  subscribe<T>(result_i, m + "bode", &T::onChangeResult);
  if (moduleAccessor_i->stopped()) moduleAccessor_i->start();
  moduleAccessor_i->execute();

  // The plot gets a plain pointer to the module, while the tab keeps the owning one.
  plot_i = std::make_shared<SVGPlotPid>(id_i + "p0", "svg", id_i, this, context_i, moduleAccessor_i.get());
  plot_i->init();
  // The same plot is held three ways: as the PID plot with its own type, as the main plot of the
  // figure base and as a child.
  mainPlot_i = plot_i;
  addChild(plot_i);
}

// Which path changed is not examined, so the whole tab is redrawn.
void HTMLTabPid::onPathChanged(const std::string&) {
  VQLOG(status) << "Called handleChange on HTMLTabPid. This is usually not needed.";
  invalidate();
}

void HTMLTabPid::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  {
    // In a chunk of its own: inside the page's markup it would stand beside
    // the page's element of the tab's id instead of taking its place.
    ResponseChunk& own = builder.createResponseChunk();
    HTMLData data(own, id_i, "replace", true);
    // Both ids go into attribute values and are therefore escaped. The inner element is an empty
    // holder with the plot's id; the plot, being a child, is written by writeChildren().
    own << "<div id=\"" << escapeXml(id_i) << "\" class=\"vq-figure\"><div id=\"" << escapeXml(plot_i->id())
        << "\"></div></div>\n";
  }
  writeChildren(chunk, builder);
}

void HTMLTabPid::onResize(std::int64_t previousWidth, std::int64_t previousHeight) {
  // Past the figure base on purpose: the tab sizes its plot itself below.
  HTMLObjectBase::onResize(previousWidth, previousHeight);  // NOLINT(bugprone-parent-virtual-call)
  // The plot takes what the control panel beside it leaves.
  const std::int64_t width = plotAreaWidth();
  // With a tab height of 600 and a control height of 40 the plot gets 600 - 40 - 10 = 550, but not
  // less than minHeight().
  const std::int64_t height = std::max(height_i - svgLayout::figureControlHeight() - 10, minHeight());
  if (plot_i->width() == width && plot_i->height() == height) return;
  // Read before setSize() overwrites them, because the plot's onResize() expects the previous
  // size.
  const std::int64_t oldWidth = plot_i->width();
  const std::int64_t oldHeight = plot_i->height();
  plot_i->setSize(std::max(plot_i->minWidth(), width), std::max(plot_i->minHeight(), height));
  plot_i->onResize(oldWidth, oldHeight);
}

// Stores only the time-constant flag and the plot settings. The controller terms are not part of
// the saved settings.
void HTMLTabPid::saveSettings(boost::property_tree::ptree& node) {
  node.put("pidTc", tcMode_i->get());
  plot_i->saveSettings(node.put_child("plot", boost::property_tree::ptree()));
}

void HTMLTabPid::loadSettings(const boost::property_tree::ptree& node, int version) {
  // A missing entry leaves the current flag in place, and a missing "plot" node is replaced by an
  // empty tree, so settings without these entries still load.
  tcMode_i->set(node.get<bool>("pidTc", tcMode_i->get()));
  plot_i->loadSettings(node.get_child("plot", boost::property_tree::ptree()), version);
}

// ---- The device side

bool HTMLTabPid::acceptShown(const Terms& shown) {
  if (!tcMode_i->get() || (shown.p != 0 && shown.i != 0)) return true;
  tcMode_i->set(false);
  VQLOG(warning) << kZeroTc;
  return false;
}

// Stored to shown for the device copy. The D limit caption is set here as well, because the same
// field means a time constant in one form and a bandwidth in the other.
void HTMLTabPid::updatePidLocal() {
  const bool tc = tcMode_i->get();
  const Terms shown = shownFromDevice({p_i->get(), i_i->get(), d_i->get(), dLimitTc_i->get()}, tc);
  localP_i->setIfChanged(shown.p);
  localI_i->setIfChanged(shown.i);
  localD_i->setIfChanged(shown.d);
  localDLimit_i->setIfChanged(shown.dLimit);
  dLimitLabel_i->setIfChanged(dLimitLabel(tc));
}

void HTMLTabPid::onChangePidLocal(const std::string& path) {
  const bool tc = tcMode_i->get();
  // The D that the device currently holds, in shown form, lets dTaken() tell a typed value from a
  // refreshed one.
  const double held = shownFromDevice({p_i->get(), i_i->get(), d_i->get(), dLimitTc_i->get()}, tc).d;
  const Terms shown{localP_i->get(), localI_i->get(), dTaken(*localD_i, localP_i->get(), tc, path, held),
                    dLimitTaken(*localDLimit_i)};
  // The D and D limit fields have already been corrected at this point, but no device term has
  // been touched.
  if (!acceptShown(shown)) return;
  const Terms device = deviceFromShown(shown, tc);
  p_i->setIfChanged(device.p);
  i_i->setIfChanged(device.i);
  d_i->setIfChanged(device.d);
  dLimitTc_i->setIfChanged(device.dLimit);
  dLimitLabel_i->setIfChanged(dLimitLabel(tc));
}

void HTMLTabPid::updateTcModeAccess() {
  // While the flag is on it is never locked here, so the user can still switch it off. Only
  // switching it on is blocked.
  if (tcMode_i->get()) return;
  // Time-constant form needs P and I of both copies.
  const bool zero = p_i->get() == 0 || i_i->get() == 0 || advisorP_i->get() == 0 || advisorI_i->get() == 0;
  tcMode_i->setReadOnlyUI(zero);
}

// A stored term may have become zero or nonzero, so the access to the flag is checked along with
// the refresh.
void HTMLTabPid::onChangePid(const std::string&) {
  updateTcModeAccess();
  updatePidLocal();
}

// The stored terms stay as they are. Only the shown forms of both copies and their units are
// derived again.
void HTMLTabPid::onChangeTcMode(const std::string&) {
  updatePidLocal();
  updatePidAdvisorLocal();
  updateUnits();
}

// Asks the device's unit calculator for the unit behind each path. Without a calculator the fields
// keep their present texts.
void HTMLTabPid::updateUnits() {
  const auto& calculator = context_i->device_i.unitCalculator();
  if (!calculator) return;
  Pather pather("device", context_i->device_i.deviceSerial());
  pather.arg<unsigned long>("index", index());
  const auto unitOf = [&](const char* pattern) {
    return calculator->calculateUnit(pather.str(pattern), context_i->connection_i).first;
  };
  // The texts stand in the unit column as every view's units do: bare
  // ("V/V", "1/s"), no brackets.
  const std::string terms[] = {unitOf("/local/pids/$index$/punit"), unitOf("/local/pids/$index$/iunit"),
                               unitOf("/local/pids/$index$/dunit"),
                               unitOf("/local/pids/$index$/dlimittimeconstantunit")};
  // A gain between like quantities reduces to no unit; it reads as the
  // quotient it is ("V/V").
  const std::string in = unitOf("/$device$/pids/$index$/error");
  const std::string out = unitOf("/$device$/pids/$index$/value");
  // With "V" on both sides and an empty P unit the field reads "V/V". If either side has no unit,
  // the P unit stays empty.
  pUnit_i->setIfChanged(terms[0].empty() && !in.empty() && !out.empty() ? out + "/" + in : terms[0]);
  iUnit_i->setIfChanged(terms[1]);
  dUnit_i->setIfChanged(terms[2]);
  dLimitUnit_i->setIfChanged(terms[3]);
  setUnit_i->setIfChanged(in);
  outputUnit_i->setIfChanged(out);
}

// Updates the unit of the gain field. Source 5 has a fixed unit and does without the calculator;
// for other sources the unit comes from the device path.
void HTMLTabPid::onChangeDut(const std::string&) {
  if (dutSource_i && dutSource_i->get() == 5) {
    gainUnit_i->setIfChanged("Hz/V");
    return;
  }
  const auto& calculator = context_i->device_i.unitCalculator();
  // gainUnit_i is created after the input and output subscriptions in init(), and their handlers
  // call this function too.
  if (!calculator || !gainUnit_i) return;
  Pather pather("device", context_i->device_i.deviceSerial());
  pather.arg<unsigned long>("index", index());
  const std::string unit =
      calculator->calculateUnit(pather.str("/$device$/pids/$index$/dutgainunit"), context_i->connection_i).first;
  gainUnit_i->setIfChanged(unit);
}

// The signal determines which channels can be chosen and also the unit of the gain, so both are
// renewed.
void HTMLTabPid::onChangePidInput(const std::string& path) {
  updateInputChannelOptions();
  onChangeDut(path);
}

void HTMLTabPid::onChangePidOutput(const std::string& path) {
  updateOutputChannelOptions();
  onChangeDut(path);
}

void HTMLTabPid::updateInputChannelOptions() {
  updateChannelOptions("inputchannel", "HTMLTabPid::updateInputChannelOptions ", inputChannelSelect_i, true,
                       input_i->get());
}

void HTMLTabPid::updateOutputChannelOptions() {
  updateChannelOptions("outputchannel", "HTMLTabPid::updateOutputChannelOptions ", outputChannelSelect_i, false,
                       output_i->get());
}

// Finds the page's channel list by its composed id and gives it the options for the signal. For
// tab "ab" with PID 0 and kind "inputchannel" the id is "abpid0inputchannel". A failed lookup is
// logged and the pointer from an earlier call, if there is one, is used again.
void HTMLTabPid::updateChannelOptions(const char* kind, const char* where, std::shared_ptr<HTMLObjectSelect>& select,
                                      bool input, std::int64_t signal) {
  const std::string id = id_i + "pid" + std::to_string(index()) + kind;
  try {
    // The cast yields null when the object with this id is not a select, and the function then
    // ends quietly below.
    select = std::dynamic_pointer_cast<HTMLObjectSelect>(context_i->ids_i.get(id));
  } catch (const std::exception& e) {
    VQLOG(warning) << "Caught exception in " << where << e.what();
  }
  if (!select) return;
  SelectOptions options;
  try {
    options = input ? pidInputSignalOptions(context_i->device_i, context_i->config_i, signal)
                    : pidOutputSignalOptions(context_i->device_i, context_i->config_i, signal);
  } catch (const std::out_of_range& e) {
    // The select keeps what it offers.
    VQLOG(warning) << "PID tab " << id_i << ": " << e.what();
    return;
  }
  select->setOptions(options, true);
  select->invalidate();
}
void HTMLTabPid::onChangePidInputChannel(const std::string& path) { onChangeDut(path); }

void HTMLTabPid::onChangeInputScalingUnit(const std::string& path) {
  // Acts only on a change to true; the change back needs no second calculation.
  if (!unitChange_i->get()) return;
  updateUnits();
  onChangeDut(path);
}

// ---- The advisor side

void HTMLTabPid::updatePidAdvisorLocal() {
  const Terms shown = shownFromDevice(
      {advisorP_i->get(), advisorI_i->get(), advisorD_i->get(), advisorDLimitTc_i->get()}, tcMode_i->get());
  advisorLocalP_i->setIfChanged(shown.p);
  advisorLocalI_i->setIfChanged(shown.i);
  advisorLocalD_i->setIfChanged(shown.d);
  advisorLocalDLimit_i->setIfChanged(shown.dLimit);
}

// Same steps as onChangePidLocal() but against the advisor's terms. A rule changed in one of them
// belongs in the other too, because both copies share the time-constant flag.
void HTMLTabPid::onChangePidAdvisorLocal(const std::string& path) {
  const bool tc = tcMode_i->get();
  const double held =
      shownFromDevice({advisorP_i->get(), advisorI_i->get(), advisorD_i->get(), advisorDLimitTc_i->get()}, tc).d;
  const Terms shown{advisorLocalP_i->get(), advisorLocalI_i->get(),
                    dTaken(*advisorLocalD_i, advisorLocalP_i->get(), tc, path, held),
                    dLimitTaken(*advisorLocalDLimit_i)};
  if (!acceptShown(shown)) return;
  const Terms advisor = deviceFromShown(shown, tcMode_i->get());
  advisorP_i->setIfChanged(advisor.p);
  advisorI_i->setIfChanged(advisor.i);
  advisorD_i->setIfChanged(advisor.d);
  advisorDLimitTc_i->setIfChanged(advisor.dLimit);
}

void HTMLTabPid::onChangePidAdvisor(const std::string&) {
  updateTcModeAccess();
  updatePidAdvisorLocal();
}

// Copies the stored terms and not the shown ones, so the time-constant flag plays no part. The
// shown fields of the device follow through onChangePid().
void HTMLTabPid::onChangeToDevice(const std::string&) {
  if (!toDevice_i->get()) return;
  // The advisor's rate is 0 until its advice sets one: no rate a controller
  // runs at, so the device keeps its own then.
  if (advisorRate_i->get() > 0) rate_i->setIfChanged(advisorRate_i->get());
  p_i->setIfChanged(advisorP_i->get());
  i_i->setIfChanged(advisorI_i->get());
  d_i->setIfChanged(advisorD_i->get());
  dLimitTc_i->setIfChanged(advisorDLimitTc_i->get());
}

void HTMLTabPid::onChangeToAdvisor(const std::string&) {
  // The button falls back to false by itself, and that change must not copy anything.
  if (!toAdvisor_i->get()) return;
  advisorRate_i->setIfChanged(rate_i->get());
  advisorP_i->setIfChanged(p_i->get());
  advisorI_i->setIfChanged(i_i->get());
  advisorD_i->setIfChanged(d_i->get());
  advisorDLimitTc_i->setIfChanged(dLimitTc_i->get());
}

void HTMLTabPid::onChangeAdvisorAdvancedMode(const std::string&) {
  const bool advanced = advancedMode_i->get();
  // The pointers are tested because init() creates these fields only after it has bound the
  // advanced mode.
  for (const auto& range : {freqStart_i, freqStop_i, timeStart_i, timeStop_i}) {
    if (range) range->setReadOnlyUI(!advanced);
  }
  if (!tfInput_i || !tfOutput_i) return;
  // Without the advanced mode both selections return to 1, so a choice made earlier does not stay
  // in force behind locked fields.
  if (!advanced) {
    tfInput_i->setIfChanged(1);
    tfOutput_i->setIfChanged(1);
  }
  tfInput_i->setReadOnlyUI(!advanced);
  tfOutput_i->setReadOnlyUI(!advanced);
}

void HTMLTabPid::onChangeAdvisorGrid(const std::string&) {
  // timeStop_i is the last of the four range fields that init() creates, so its presence implies
  // the other three.
  if (!plot_i || !timeStop_i) return;
  // Signals 0 and 1 are the frequency responses in the table of onChangeShownSignal(). The cast
  // turns a negative value into a huge one, which counts as time here.
  const bool frequency = static_cast<std::uint64_t>(shownSignal_i->get()) <= 1;
  const double start = frequency ? freqStart_i->get() : timeStart_i->get();
  const double stop = frequency ? freqStop_i->get() : timeStop_i->get();
  const char* unit = frequency ? "Hz" : "s";
  xUnit_i->setIfChanged(unit);
  // Works on a copy, so the plot's axis takes over range, label and unit in a single updateFrom().
  Limit range = plot_i->xLimit();
  range.fullRange(start, stop);
  range.setPStart(start);
  range.setPEnd(stop);
  range.setLabel(frequency ? "Frequency" : "Time");
  range.setUnit(unit, 1.0);
  plot_i->xLimit().updateFrom(range);
  // The cursors go with the range the advisor shows, unless the user placed them.
  for (const int i : {0, 1}) {
    if (const auto& cursor = plot_i->vCursor(i)) cursor->placeAnew();
  }
  // Only the pair of fields that governs the current axis remains visible.
  freqStart_i->setHiddenUI(!frequency);
  freqStop_i->setHiddenUI(!frequency);
  timeStart_i->setHiddenUI(frequency);
  timeStop_i->setHiddenUI(frequency);
}

void HTMLTabPid::onChangeShownSignal(const std::string& path) {
  // One selectable signal: the result node below the module path, the signal within it and the
  // mappings of the two axes.
  struct Row {
    const char* node;
    const char* signal;
    std::int32_t xMapping;
    std::int32_t yMapping;
  };
  // The position in this table is the value of the shown signal: 3 picks the "X" signal of /step
  // with both mappings 0. The two frequency responses must stay first, because
  // onChangeAdvisorGrid() tests for values up to 1.
  static const Row kRows[] = {
      {"/bode", "R", 1, 2}, {"/bode", "Theta", 1, 0}, {"/impulse", "R", 0, 0}, {"/step", "X", 0, 0}};
  static const Row kNone = {"", "", 0, 0};
  const auto shown = static_cast<std::uint64_t>(shownSignal_i->get());
  // Thanks to the unsigned cast this one comparison also catches negative values. The error is
  // logged and the empty row is used, so the table is never read beyond its end.
  if (shown >= std::size(kRows)) VQLOG(error) << "Selected option is not defined!";
  const Row& row = shown < std::size(kRows) ? kRows[shown] : kNone;
  PathSignalList_t list{PathSignalPair(modulePath_i + row.node, row.signal)};
  plot_i->setWaveList(list);
  const std::pair<Limit*, SVGPlotBase::AxisParameter> axes[] = {{&plot_i->xLimit(), SVGPlotBase::kMappingX},
                                                                {&plot_i->yLimit(), SVGPlotBase::kMappingY}};
  const std::int32_t mappings[] = {row.xMapping, row.yMapping};
  for (std::size_t k = 0; k < 2; ++k) {
    Limit& limit = *axes[k].first;
    // The mapping is kept twice, in the axis limit and in a plot parameter. The limit is notified
    // only on a real change, while the parameter is brought into line each time.
    if (limit.mapping() != mappings[k]) {
      limit.setMapping(mappings[k]);
      limit.notifyChange();
    }
    plot_i->parameter(axes[k].second)->setIfChanged(mappings[k]);
  }
  // The new signal may switch the axis between frequency and time, so range, label and visible
  // fields are set again after the mappings.
  onChangeAdvisorGrid(path);
}

void HTMLTabPid::onChangeResult(const std::string&) {
  // Marks the plot's waves for redrawing with the new result; the choice of signal and the axes
  // stay as they are.
  for (const auto& wave : plot_i->waves()) wave->invalidate();
}

}  // namespace impl
}  // namespace norvex
