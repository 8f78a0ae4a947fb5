#pragma once
// The base of every server-side page object of a browser session: an id
// registered in the session's id map, children in a fixed order, a write
// cycle that writes in full only what changed since the last reply, and the
// virtual operations through which browser commands, layout sizes and
// settings reach the objects.

#include "ResponseChunk.hpp"
#include "Serializable.hpp"
#include "Subscriber.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace norvex {

class CmdParser;

class HTMLObjectBase;

struct ChildLess {
  bool operator()(const std::shared_ptr<HTMLObjectBase>& a, const std::shared_ptr<HTMLObjectBase>& b) const;
};

class HTMLObjectBase : public SubscriberBase, public Serializable {
public:
  using Children = std::multiset<std::shared_ptr<HTMLObjectBase>, ChildLess>;

  HTMLObjectBase(const std::string& id, const std::string& valueFormat, const std::string& eventHandler,
                 SessionContext* context);
  ~HTMLObjectBase() override;

  // ---- Virtual operations, defaults as the page objects expect them
  void onPathChanged(const std::string&) override { invalidate(); }
  virtual void registerSubscriptions();
  // Children first, then the object's own subscriptions.
  void activateSubscriptions() override;
  // The object's own first, then the children.
  void deactivateSubscriptions() override;
  virtual void readAttributes(boost::property_tree::ptree&) {}
  virtual void onChildrenConstructed() {}
  virtual std::int64_t minWidth() const { return 1; }
  virtual std::int64_t minHeight() const { return 10; }
  virtual void onResize(std::int64_t previousWidth, std::int64_t previousHeight);
  virtual void write(ResponseChunk&, ResponseBuilder&) {}
  virtual void writeBegin(ResponseChunk&, ResponseBuilder&) {}
  virtual void afterWrite() {}
  virtual void invalidate();
  void saveSettings(boost::property_tree::ptree&) override {}
  void loadSettings(const boost::property_tree::ptree&, int) override {}
  virtual void action(const CmdParser&) {}
  virtual void saveData(std::ostream&, std::string&, std::string&) {}
  virtual void saveFigure(std::ostream&, std::string&, std::string&) {}
  virtual void zoomWheelX(double, double) {}
  virtual void zoomWheelY(double, double) {}
  virtual void onPan(std::int64_t x, std::int64_t y, const std::string& elementId, double velocity, bool live);
  virtual void onZoom(const std::string&, std::int64_t, std::int64_t) {}
  virtual void onClicked(const std::string&, std::int64_t, std::int64_t) {}
  virtual void onGesture(double, double) {}
  // A plot invalidates itself, re-applies its signal group and answers true;
  // every other object answers false and is walked by refreshPlots.
  virtual bool refreshAsPlot() { return false; }

  // ---- Tree
  std::shared_ptr<HTMLObjectBase> addChild(const std::shared_ptr<HTMLObjectBase>& child,
                                           const std::vector<std::string>& paths = {});
  std::size_t removeChild(const std::shared_ptr<HTMLObjectBase>& child);
  const Children& children() const { return children_i; }
  static bool lessByPosition(const std::shared_ptr<HTMLObjectBase>& a, const std::shared_ptr<HTMLObjectBase>& b);

  // ---- Write cycle
  void writeUpdate(ResponseChunk& chunk, ResponseBuilder& builder);
  void writeChildren(ResponseChunk& chunk, ResponseBuilder& builder);
  bool isChanged() const { return changeMark_i >= writeCount_i; }
  void markChanged() { changeMark_i = writeCount_i; }
  void setSuppressed(bool suppressed) { suppressed_i = suppressed; }
  bool suppressed() const { return suppressed_i; }

  // ---- Ids and walks
  void registerId();
  void unregisterIds();
  void callOnChildrenConstructed();
  void refreshPlots();
  bool hasId(const std::string& id) const { return id_i == id; }
  const std::string& id() const { return id_i; }
  const std::string& eventHandler() const { return eventHandler_i; }
  void setEventHandler(const std::string& id) { eventHandler_i = id; }

  std::size_t index() const { return index_i; }
  void setIndex(std::size_t index) { index_i = index; }
  std::int32_t position() const { return position_i; }
  void setPosition(std::int32_t position) { position_i = position; }
  std::uint64_t creationNumber() const { return creationNumber_i; }
  std::int64_t width() const { return width_i; }
  std::int64_t height() const { return height_i; }
  void setSize(std::int64_t width, std::int64_t height) {
    width_i = width;
    height_i = height;
  }
  std::uint64_t writeCount() const { return writeCount_i; }

  // ---- Binding: a fresh parameter of this object's context in `target`
  // (releasing the one held there), subscribed to `path`; returns `target`.
  // Without a handler no callback; with one, a member of this object (of
  // class T) is called on a change, and the object must then be under a
  // shared pointer already.
  std::shared_ptr<LocalParameterInt>& bindInt(std::shared_ptr<LocalParameterInt>& target, const std::string& path,
                                              int byDefault);
  std::shared_ptr<LocalParameterString>& bindString(std::shared_ptr<LocalParameterString>& target,
                                                    const std::string& path, const char* byDefault);
  template <typename T>
  std::shared_ptr<LocalParameterInt>& bindInt(std::shared_ptr<LocalParameterInt>& target, const std::string& path,
                                              std::int64_t byDefault, void (T::*handler)(const std::string&)) {
    return bindNew(target, path, byDefault, handler);
  }
  template <typename T>
  std::shared_ptr<LocalParameterString>& bindString(std::shared_ptr<LocalParameterString>& target,
                                                    const std::string& path, const std::string& byDefault,
                                                    void (T::*handler)(const std::string&)) {
    return bindNew(target, path, byDefault, handler);
  }
  template <typename T>
  std::shared_ptr<LocalParameterBool>& bindBool(std::shared_ptr<LocalParameterBool>& target, const std::string& path,
                                                bool byDefault, void (T::*handler)(const std::string&)) {
    return bindNew(target, path, byDefault, handler);
  }
  template <typename T>
  std::shared_ptr<LocalParameterDouble>& bindDouble(std::shared_ptr<LocalParameterDouble>& target,
                                                    const std::string& path, double byDefault,
                                                    void (T::*handler)(const std::string&)) {
    return bindNew(target, path, byDefault, handler);
  }

protected:
  // Gives every child the box width x height, at least its own minimum, and
  // calls its onResize with its previous size; a child of that size already
  // is left alone.
  void fitChildren(std::int64_t width, std::int64_t height);

  std::size_t index_i = 0;
  std::int32_t position_i = 1000;
  std::uint64_t creationNumber_i = 0;
  std::uint64_t childCounter_i = 0;
  Children children_i;
  std::int64_t width_i = 1;
  std::int64_t height_i = 10;
  std::uint64_t writeCount_i = 0;
  std::uint64_t changeMark_i = 0;
  bool suppressed_i = false;
  std::string id_i;
  std::string eventHandler_i;

private:
  template <typename Parameter, typename Value, typename T>
  std::shared_ptr<Parameter>& bindNew(std::shared_ptr<Parameter>& target, const std::string& path, const Value& value,
                                      void (T::*handler)(const std::string&)) {
    target = std::make_shared<Parameter>(context_i, value);
    subscribe(target, path, handler);
    return target;
  }
};

}  // namespace norvex
