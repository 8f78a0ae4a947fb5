#pragma once
// One attribute of an already written element that the browser still has to
// be told about: written as its own data element at the owner's next write.

#include <cstdint>
#include <ostream>
#include <string>

namespace norvex {

class HTMLPropertyBase {
public:
  HTMLPropertyBase(const std::string& ownerId, const std::string& type) : ownerId_i(ownerId), type_i(type) {}
  virtual ~HTMLPropertyBase() = default;
  // The content of the property's data element, as reply text.
  virtual std::string text() const = 0;

  bool changed() const { return changed_i; }
  void setChanged() { changed_i = true; }
  // Writes the data element once per change.
  void writeIfChanged(std::ostream& out);

private:
  std::string ownerId_i;
  std::string type_i;
  bool changed_i = true;
};

template <typename T>
class HTMLProperty;

template <>
class HTMLProperty<long> : public HTMLPropertyBase {
public:
  HTMLProperty(const std::string& ownerId, const std::string& type, long value)
      : HTMLPropertyBase(ownerId, type), value_i(value) {}
  std::string text() const override;
  long value() const { return value_i; }
  // Marks the property changed only when the value differs; true then.
  bool set(long value);

private:
  long value_i;
};

// {"hidden": "hidden"} or {"hidden": ""}.
class HTMLPropertyHide : public HTMLPropertyBase {
public:
  HTMLPropertyHide(const std::string& ownerId, const std::string& type, bool hidden)
      : HTMLPropertyBase(ownerId, type), hidden_i(hidden) {}
  std::string text() const override;
  bool hidden() const { return hidden_i; }
  bool set(bool hidden);

private:
  bool hidden_i;
};

// {"<name>": "<value>"}, name and value as JSON strings.
class HTMLPropertyAttribute : public HTMLPropertyBase {
public:
  HTMLPropertyAttribute(const std::string& ownerId, const std::string& type, const std::string& name,
                        const std::string& value)
      : HTMLPropertyBase(ownerId, type), attributeName_i(name), attributeValue_i(value) {}
  std::string text() const override;

private:
  std::string attributeName_i;
  std::string attributeValue_i;
};

}  // namespace norvex
