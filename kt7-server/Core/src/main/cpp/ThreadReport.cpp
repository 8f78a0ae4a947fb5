#include "ThreadReport.hpp"

#include "VQLogger.hpp"

namespace norvex {
namespace impl {

void ThreadReport::line(const std::string& text) {
  os_i << text << '\n';
  VQLOG(status) << text;
}

void ThreadReport::head(VQBaseImpl& thread, const std::string& className) {
  line("-- Class Log Data Start -----------------------------");
  line("Class name:    ", className);
  line("Children:      ", thread.childCount());
  line("Flags: illgal: ", thread.illegal() ? 1 : 0);
  line("      stopped: ", thread.stopped() ? 1 : 0);
  line("      running: ", thread.loopRunning() ? 1 : 0);
}

void ThreadReport::end() { line("-- Class Log Data End   -----------------------------"); }

void reportThread(std::ostream& os, VQBaseImpl& thread) {
  ThreadReport report(os);
  report.head(thread, thread.getName());
  report.end();
}

}  // namespace impl
}  // namespace norvex
