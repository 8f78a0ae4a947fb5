#pragma once
// The page objects behind the input fields: they send the field's values,
// its read-only and its hidden state. Typed input never passes through them:
// it arrives as a set command, and its effect comes back as a path change.

#include "HTMLObjectBase.hpp"
#include "HTMLProperty.hpp"

#include <string>

namespace norvex {
namespace impl {

class HTMLObjectEditBase : public HTMLObjectBase {
public:
  HTMLObjectEditBase(const std::string& id, const std::string& valueFormat, const std::string& eventHandler,
                     SessionContext* context);

  void onPathChanged(const std::string& path) override;
  void setReadOnlyUI(bool readOnly) override;
  void setHiddenUI(bool hidden) override;
  // Text fields get the browser's string class; a readonly or hidden
  // attribute counts by its presence, whatever its value.
  void readAttributes(boost::property_tree::ptree& element) override;
  void invalidate() override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;

  long readOnlyValue() const { return readOnly_i.value(); }
  bool hiddenValue() const { return hidden_i.hidden(); }

protected:
  // The value text of the path; false when there is none to send yet.
  virtual bool valueOf(const std::string& path, std::string& value) = 0;

private:
  bool valueChanged_i = true;
  HTMLProperty<long> readOnly_i;
  HTMLPropertyHide hidden_i;
};

// Device node values, from the session's tree of polled values.
class HTMLObjectEdit : public HTMLObjectEditBase {
public:
  using HTMLObjectEditBase::HTMLObjectEditBase;
  // data-vqchannel (0 or 1): the field shows one channel of a two-channel
  // sample (the aux inputs).
  void readAttributes(boost::property_tree::ptree& element) override;

protected:
  bool valueOf(const std::string& path, std::string& value) override;

private:
  int channel_i = -1;
};

// /local and /module values, from the handlers of the path registry.
class HTMLObjectEditModule : public HTMLObjectEditBase {
public:
  using HTMLObjectEditBase::HTMLObjectEditBase;

protected:
  // VQAPIException "Path '<path>' does not exist." for a path without handler.
  bool valueOf(const std::string& path, std::string& value) override;
};

}  // namespace impl
}  // namespace norvex
