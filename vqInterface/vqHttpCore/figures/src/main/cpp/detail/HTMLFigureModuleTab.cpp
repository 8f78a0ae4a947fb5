#include "detail/HTMLFigureModuleTab.hpp"

#include "DAQBase.hpp"
#include "Device.hpp"
#include "Escape.hpp"
#include "ModuleAccessor.hpp"
#include "Pather.hpp"
#include "ResponseChunk.hpp"
#include "SessionContext.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <cctype>

namespace norvex {
namespace impl {

HTMLFigureModuleTab::HTMLFigureModuleTab(const std::string& figureName, const std::string& moduleName,
                                         const std::string& tabWords, const std::string& runWords,
                                         const std::string& id, const std::string& valueFormat,
                                         const std::string& parentId, SessionContext* context)
    : HTMLFigureBase(figureName, id, valueFormat, parentId, context),
      modulePath_i(Pather("tab", id).str("/module/$tab$/" + moduleName)),
      moduleAccessor_i(std::make_shared<ModuleAccessorBase>(*context, modulePath_i)),
      tabWords_i(tabWords),
      runWords_i(runWords) {
  // A second tab of the same id fails here with the container's message,
  // before any of its objects takes an id of the first.
  context->modules_i.registerModule(moduleAccessor_i);
}

void HTMLFigureModuleTab::stopModule() noexcept {
  try {
    moduleAccessor_i->stop();
  } catch (const std::exception& e) {
    // A failure the accessor had kept for the session: the thread must end
    // all the same.
    VQLOG(warning) << "Stopping " << runWords_i << " of " << id_i << ": " << e.what();
    try {
      moduleAccessor_i->daqModule()->stop();
    } catch (const std::exception& again) {
      VQLOG(warning) << "Stopping " << runWords_i << " of " << id_i << " failed: " << again.what();
    }
  }
}

void HTMLFigureModuleTab::writeWithPlots(ResponseChunk& chunk, ResponseBuilder& builder,
                                         const std::vector<std::string>& plotIds) {
  {
    // In a chunk of its own: inside the page's markup it would stand beside
    // the page's element of the figure's id instead of taking its place.
    ResponseChunk& own = builder.createResponseChunk();
    HTMLData data(own, id_i, "replace", true);
    own << "<div id=\"" << escapeXml(id_i) << "\" class=\"vq-figure\">";
    for (const std::string& plot : plotIds) own << "<div id=\"" << escapeXml(plot) << "\"></div>";
    own << "</div>\n";
  }
  writeChildren(chunk, builder);
}

const std::string& HTMLFigureModuleTab::status() const {
  static const std::string none;
  return status_i ? status_i->get() : none;
}

void HTMLFigureModuleTab::stopRun() {
  running_i = false;
  moduleAccessor_i->finish();
  moduleAccessor_i->unsubscribe("*");
}

void HTMLFigureModuleTab::guarded(const std::function<void()>& action) {
  try {
    action();
  } catch (const VQException& e) {
    reportToTab(e.what());
  }
}

void HTMLFigureModuleTab::reportToTab(const std::string& message) {
  VQLOG(warning) << tabWords_i << " " << id_i << ": " << message;
  status_i->set(message);
  if (running_i) {
    try {
      stopRun();
    } catch (const VQException& e) {
      VQLOG(warning) << "Stopping " << runWords_i << " of " << id_i << " failed: " << e.what();
    }
  }
  running_i = false;
  if (run_i->get()) run_i->set(false);
  if (single_i->get()) single_i->set(false);
}

std::string HTMLFigureModuleTab::ownDeviceEntry(const std::string& entry) const {
  const std::string device = "/" + context_i->device_i.deviceSerial() + "/";
  if (context_i->device_i.deviceSerial().empty() || entry.compare(0, device.size(), device) != 0) {
    std::string tab = tabWords_i;
    if (!tab.empty()) tab[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(tab[0])));
    VQLOG(warning) << "The " << tab << " " << id_i << " ignores the signal '" << entry
                   << "', which is not a node of the session's device.";
    return std::string();
  }
  return entry;
}

void HTMLFigureModuleTab::onChangeRunSingle(const std::string& path) {
  guarded([&] {
    if (!running_i && (run_i->get() || single_i->get())) status_i->setIfChanged(std::string());
    followRunSingle(path, *run_i, *single_i);
  });
}

void HTMLFigureModuleTab::followProgress() {
  guarded([&] {
    progress_i->set(static_cast<std::int64_t>(moduleAccessor_i->progress() * 100.0));
    // A failure the module kept on its own thread (a save refused at the end
    // of a sweep) is shown now.
    moduleAccessor_i->daqModule()->reportError();
    // Finished as of the read, not now: a module that finished since still
    // has its last result to give at the next read, and the tab must not
    // end on the one before.
    if (!moduleAccessor_i->finishedAtLastRead() || !moduleAccessor_i->finished()) return;
    if (run_i->get()) run_i->set(false);
    if (single_i->get()) single_i->set(false);
    stopRun();
  });
}

}  // namespace impl
}  // namespace norvex
