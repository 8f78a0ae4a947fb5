/*
 * Sends an edit field's value, read-only state and hidden state to the browser, each when it has
 * changed. Path changes and the UI setters raise a flag and mark the object changed; write() sends
 * what is flagged, and invalidate() flags everything. The subclasses differ in valueOf(): one
 * converts a polled node to text, the other reads the path's string.
 */
#include "HTMLObjectEdit.hpp"

#include "DAQNode.hpp"
#include "NumericalConverters.hpp"
#include "PathSubscription.hpp"
#include "SessionContext.hpp"
#include "ValueElement.hpp"

#include <sstream>

namespace norvex {
namespace impl {

HTMLObjectEditBase::HTMLObjectEditBase(const std::string& id, const std::string& valueFormat,
                                       const std::string& eventHandler, SessionContext* context)
    : HTMLObjectBase(id, valueFormat, eventHandler, context),
      readOnly_i(id, "readonly", 0),
      hidden_i(id, "attribute", false) {}

void HTMLObjectEditBase::onPathChanged(const std::string&) {
  valueChanged_i = true;
  markChanged();
}

void HTMLObjectEditBase::setReadOnlyUI(bool readOnly) {
  // set() reports whether the state differs, so repeating the same state causes no new write.
  if (readOnly_i.set(readOnly ? 1 : 0)) markChanged();
}

void HTMLObjectEditBase::setHiddenUI(bool hidden) {
  if (hidden_i.set(hidden)) markChanged();
}

void HTMLObjectEditBase::readAttributes(boost::property_tree::ptree& element) {
  if (typeName() == "string") element.put("<xmlattr>.data-vqclass", "input_string");
  // The presence of the attribute counts, whatever its value.
  if (element.get_child_optional("<xmlattr>.readonly")) readOnly_i.set(1);
  if (element.get_child_optional("<xmlattr>.hidden")) hidden_i.set(true);
}

void HTMLObjectEditBase::invalidate() {
  readOnly_i.setChanged();
  hidden_i.setChanged();
  valueChanged_i = true;
  HTMLObjectBase::invalidate();
}

void HTMLObjectEditBase::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  // Inside an element written in full the browser lost what it had: send all.
  if (chunk.dataCounter() > 0) {
    readOnly_i.setChanged();
    hidden_i.setChanged();
    valueChanged_i = true;
  }
  ResponseChunk& out = builder.createResponseChunk();
  if (valueChanged_i) {
    valueChanged_i = false;
    std::string value;
    for (std::size_t i = 0; i < paths().size(); ++i) {
      value.clear();
      // A path without a value is skipped but keeps its index, so the others stay in their places.
      if (valueOf(paths()[i], value)) writeValueElement(out, id_i, typeName(), i, paths().size(), value);
    }
  }
  readOnly_i.writeIfChanged(out);
  hidden_i.writeIfChanged(out);
}

void HTMLObjectEdit::readAttributes(boost::property_tree::ptree& element) {
  HTMLObjectEditBase::readAttributes(element);
  const std::string channel = element.get<std::string>("<xmlattr>.data-vqchannel", "");
  // Only "0" and "1" are taken, '1' - '0' giving 1; other text leaves the channel as it was.
  if (channel == "0" || channel == "1") channel_i = channel[0] - '0';
}

bool HTMLObjectEdit::valueOf(const std::string& path, std::string& value) {
  const DAQNodeTree& polled = context()->pollTree_i;
  const auto found = polled.find(path);
  // False for a path not polled or a null node, which keeps an empty text from being sent.
  if (found == polled.end() || !found->second) return false;
  std::ostringstream text;
  ConverterToPlainNumeric converter(&text, channel_i);
  found->second->accept(converter);
  value = text.str();
  return true;
}

bool HTMLObjectEditModule::valueOf(const std::string& path, std::string& value) {
  value = context()->paths_i.getString(path);
  return true;
}

}  // namespace impl
}  // namespace norvex
