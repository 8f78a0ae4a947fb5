#pragma once
// A drop-down or list box bound to one path whose string value is the
// selection: one option value, or several joined by "," for a multiple
// list. Static option lists go into the page; dynamic ones travel as JSON in
// the poll replies; device-dependent ones are made by the session's device
// for the bound path.

#include "ConfigRule.hpp"
#include "HTMLObjectBase.hpp"
#include "HTMLProperty.hpp"

#include <boost/property_tree/ptree_fwd.hpp>

#include <memory>
#include <string>
#include <vector>

namespace norvex {

class HTMLObjectSelect : public HTMLObjectBase {
public:
  HTMLObjectSelect(const std::string& id, const std::string& typeName, const std::string& parentId,
                   SessionContext* context, const ConfigRule& rule, const std::vector<std::string>& paths);

  std::shared_ptr<detail::HTMLObjectSelectOptionBase> findOption(const std::string& value) const;
  // Exchanges the options (the caller gets the old ones back) and brings the
  // bound path in line: with keepSelection the values still offered stay
  // selected, else the new options' own selected flags decide.
  void setOptions(SelectOptions& options, bool keepSelection);
  // The selected options' values joined by ","; nothing when none is.
  void publishSelection();

  void onPathChanged(const std::string& path) override;
  void setReadOnlyUI(bool readOnly) override;
  void setHiddenUI(bool hidden) override;
  // Adds the widget's markup to its page element, once, when made from it.
  void decorateElement(boost::property_tree::ptree& element);
  void readAttributes(boost::property_tree::ptree& element) override { decorateElement(element); }
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void invalidate() override;

  const SelectOptions& options() const { return options_i; }
  bool dynamicOptions() const { return dynamicOptions_i; }
  bool deviceOptions() const { return deviceOptions_i; }
  bool multiple() const { return multiple_i; }

private:
  void keepSelectedValues();
  // The options, and each of `unlisted` as one more, chosen.
  std::string optionsJson(const std::vector<std::string>& unlisted) const;

  SelectOptions options_i;
  bool dynamicOptions_i;
  bool deviceOptions_i;
  bool multiple_i;
  // A signal or node choice: its options are the device's signal paths.
  bool signalChoice_i;
  bool valueChanged_i = true;
  HTMLProperty<long> readOnly_i;
  HTMLPropertyHide hidden_i;
};

}  // namespace norvex
