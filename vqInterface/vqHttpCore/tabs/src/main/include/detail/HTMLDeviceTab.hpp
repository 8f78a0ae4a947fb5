#pragma once
// What the instrument tabs share: their state lives on the device and in
// local paths, so they save and restore nothing of their own; they write no
// markup of their own either, only their children inside one replace
// element; and their own change handlers do the work, so a change reaching
// the tab as a whole only asks for a full rewrite.

#include "HTMLFigureBase.hpp"

#include <string>

namespace norvex {
namespace impl {

class HTMLDeviceTab : public HTMLFigureBase {
public:
  // `className` names the tab in the log line of a generic change.
  HTMLDeviceTab(const std::string& figureName, const std::string& className, const std::string& id,
                const std::string& valueFormat, const std::string& parentId, SessionContext* context)
      : HTMLFigureBase(figureName, id, valueFormat, parentId, context), className_i(className) {}

  void onPathChanged(const std::string& path) override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void saveSettings(boost::property_tree::ptree&) override {}
  void loadSettings(const boost::property_tree::ptree&, int) override {}

private:
  std::string className_i;
};

}  // namespace impl
}  // namespace norvex
