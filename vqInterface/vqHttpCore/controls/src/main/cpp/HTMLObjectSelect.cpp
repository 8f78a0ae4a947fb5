/*
 * Runs a select control whose choices come from a signal list, from the device's parametric rule,
 * from the rule's fixed options, or later through setOptions, and ties its selection to the first
 * subscribed path. A path change only sets a flag; the next write reads the path and sends the
 * result. With fixed options, decorateElement puts the entries into the page and write sends just
 * the value; without them, write sends the whole list with its selection flags. Several selected
 * values travel as one comma-separated string.
 */
#include "HTMLObjectSelect.hpp"

#include "DAQConnection.hpp"
#include "DeviceSelectOptions.hpp"
#include "Escape.hpp"
#include "PathSubscription.hpp"
#include "SessionContext.hpp"
#include "SignalChoices.hpp"

#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <set>

namespace norvex {

namespace {

// Empty pieces are kept: "0,,2" gives "0", "" and "2", and an empty string gives one empty piece.
std::vector<std::string> splitValues(const std::string& value) {
  std::vector<std::string> pieces;
  boost::algorithm::split(pieces, value, [](char c) { return c == ','; });
  return pieces;
}

}  // namespace

HTMLObjectSelect::HTMLObjectSelect(const std::string& id, const std::string& typeName, const std::string& parentId,
                                   SessionContext* context, const ConfigRule& rule,
                                   const std::vector<std::string>& paths)
    : HTMLObjectBase(id, typeName, parentId, context),
      dynamicOptions_i(rule.options().empty()),
      deviceOptions_i(!rule.parametricOptions().empty()),
      multiple_i(rule.multiple()),
      signalChoice_i(isSignalChoice(rule.parametricOptions())),
      readOnly_i(id, "readonly", 0),
      hidden_i(id, "attribute", false) {
  typeName_i = "string";
  // The signal test comes first because deviceOptions_i is true for any non-empty parametric text
  // and would claim this case too.
  if (signalChoice_i) {
    options_i = signalChoiceOptions(context->connection_i, context->device_i, rule.parametricOptions());
  } else if (deviceOptions_i) {
    // The lookup needs a path, so a control without one starts with an empty list.
    if (!paths.empty()) {
      options_i = selectOptions(context->device_i, context->config_i, rule.parametricOptions(), paths.front());
    }
  } else if (!dynamicOptions_i) {
    options_i = rule.options();
  }
}

std::shared_ptr<detail::HTMLObjectSelectOptionBase> HTMLObjectSelect::findOption(const std::string& value) const {
  for (const auto& option : options_i) {
    if (option->getValue() == value) return option;
  }
  return nullptr;
}

void HTMLObjectSelect::setOptions(SelectOptions& options, bool keepSelection) {
  // After the swap the caller's list holds the previous options.
  options_i.swap(options);
  if (paths_i.empty()) return;
  if (keepSelection) {
    keepSelectedValues();
  } else {
    publishSelection();
  }
}

// Drops the selected values that the new list no longer has. With options 0 and 1, a stored "1,5"
// becomes "1"; the path is written only if the text differs.
void HTMLObjectSelect::keepSelectedValues() {
  const std::string& path = paths_i.front();
  const std::string current = context_i->paths_i.getString(path);
  std::vector<std::string> kept;
  for (const std::string& value : splitValues(current)) {
    if (findOption(value)) kept.push_back(value);
  }
  if (!kept.empty()) {
    const std::string joined = boost::algorithm::join(kept, ",");
    if (joined != current) context_i->paths_i.set(path, joined);
    return;
  }
  // A single choice must name something: the first unit.
  if (!options_i.empty() && !multiple_i && current != "0") context_i->paths_i.set(path, std::string("0"));
}

// If no option is marked selected, the path keeps its value instead of being emptied.
void HTMLObjectSelect::publishSelection() {
  std::vector<std::string> values;
  for (const auto& option : options_i) {
    if (option->isSelected()) values.push_back(option->getValue());
  }
  if (values.empty() || paths_i.empty()) return;
  context_i->paths_i.set(paths_i.front(), boost::algorithm::join(values, ","));
}

// The new value is not read here, so several changes before one response send only the last.
void HTMLObjectSelect::onPathChanged(const std::string&) {
  valueChanged_i = true;
  markChanged();
}

void HTMLObjectSelect::setReadOnlyUI(bool readOnly) {
  if (readOnly_i.set(readOnly ? 1 : 0)) markChanged();
}

void HTMLObjectSelect::setHiddenUI(bool hidden) {
  if (hidden_i.set(hidden)) markChanged();
}

void HTMLObjectSelect::decorateElement(boost::property_tree::ptree& element) {
  if (dynamicOptions_i) return;
  // The erase result is the next child, which keeps the loop valid while entries are removed.
  for (auto child = element.begin(); child != element.end();) {
    child = child->first == "option" ? element.erase(child) : std::next(child);
  }
  for (const auto& option : options_i) {
    boost::property_tree::ptree& added = element.add("option", option->getLabel());
    added.put("<xmlattr>.value", option->getValue());
    if (option->isDisabled()) added.put("<xmlattr>.disabled", "true");
  }
  // With fewer than two options there is nothing to choose between.
  if (options_i.size() < 2) element.put("<xmlattr>.disabled", "1");
  // Only the presence of the attribute counts, whatever its text says.
  if (element.get_child_optional("<xmlattr>.readonly")) readOnly_i.set(1);
  if (element.get_child_optional("<xmlattr>.hidden")) hidden_i.set(true);
}

// Writes the known options first and then the unlisted values, which are labelled with themselves
// and always selected. An unlisted "7" becomes an entry with value 7, label 7 and selected 1.
std::string HTMLObjectSelect::optionsJson(const std::vector<std::string>& unlisted) const {
  std::string json = "{\"options\":[";
  bool first = true;
  for (const auto& option : options_i) {
    if (!first) json += ",";
    first = false;
    json += "{" + jsonQuote(option->getValue()) + ":{\"label\":" + jsonQuote(option->getLabel());
    json += option->isSelected() ? ",\"selected\":1" : ",\"selected\":0";
    if (option->isDisabled()) json += ",\"disabled\":true";
    json += "}}";
  }
  for (const std::string& value : unlisted) {
    // The flag carries over from the first loop, so a comma appears only if an entry precedes this
    // one.
    json += std::string(first ? "" : ",") + "{" + jsonQuote(value) + ":{\"label\":" + jsonQuote(value) +
            ",\"selected\":1}}";
    first = false;
  }
  json += "]}\n";
  return json;
}

void HTMLObjectSelect::write(ResponseChunk& given, ResponseBuilder& builder) {
  if (paths_i.empty()) return;
  // A non-zero counter makes this response carry the full state, not just the changes.
  if (given.dataCounter() != 0) invalidate();
  ResponseChunk& chunk = builder.createResponseChunk();
  if (valueChanged_i) {
    valueChanged_i = false;
    const std::string value = context_i->paths_i.getString(paths_i.front());
    if (dynamicOptions_i) {
      const std::vector<std::string> pieces = splitValues(value);
      const std::set<std::string> selected(pieces.begin(), pieces.end());
      for (const auto& option : options_i) option->setSelected(selected.count(option->getValue()) != 0);
      // A value the list lacks (a code the device reports that no option
      // names) shows as itself: a single choice would show the first option
      // instead, a multiple one would hide it.
      std::vector<std::string> unlisted;
      // A single choice is looked up as one whole string, so "3,4" stays one entry; a multiple
      // choice looks up 3 and 4 separately.
      for (const std::string& piece : multiple_i ? pieces : std::vector<std::string>{value}) {
        if (piece.empty() || findOption(piece) != nullptr) continue;
        // A value repeated in the path gets one entry only.
        if (std::find(unlisted.begin(), unlisted.end(), piece) == unlisted.end()) unlisted.push_back(piece);
      }
      writeDataStart(chunk, id_i, "selectoptions");
      chunk << escapeXmlText(optionsJson(unlisted)) << "</data>\n";
    } else {
      writeDataStart(chunk, id_i, "selectselection");
      chunk << escapeXmlText(value) << "</data>\n";
    }
  }
  readOnly_i.writeIfChanged(chunk);
  hidden_i.writeIfChanged(chunk);
}

// Raises the three flags that write tests, so the next response repeats value, read-only and
// hidden state.
void HTMLObjectSelect::invalidate() {
  valueChanged_i = true;
  readOnly_i.setChanged();
  hidden_i.setChanged();
  HTMLObjectBase::invalidate();
}

}  // namespace norvex
