#pragma once
// The session's data server as the page root sees it: the address the page
// names and its connect and disconnect buttons, which data servers a page
// may connect to, whether the last connect found one answering, and what
// the page is told when the data server or the session's device goes away
// and comes back, with what the session thread asks on such a return.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace norvex {

class LocalParameterBool;
class LocalParameterInt;
class LocalParameterString;
class SessionContext;
class SubscriberBase;

// A device a session connects on the data server, by that interface.
struct SessionDeviceTarget {
  std::string serial;
  std::string deviceInterface;
};

namespace detail {

class DataServerLink {
public:
  // Puts a message in the page's message area: an error or a notice, with a
  // detail the user may skip.
  using ShowMessage = std::function<void(bool error, const std::string& text, const std::string& detail)>;
  // The session dialog's state while it asks for a data server (one that
  // did not answer the connect, or an address the web server refuses).
  static constexpr std::int64_t kAsksForServer = 1000;
  DataServerLink(SessionContext& context, ShowMessage show);
  // Its paths under "/local/dataserver/", the callbacks owned by `root`.
  // A connect and a disconnect set the session dialog's state (`dialogShow`)
  // and say why in its message (`dialogMessage`); the connect button runs
  // `connectAgain`, the root's whole connect.
  void bind(SubscriberBase& root, std::shared_ptr<LocalParameterInt> dialogShow,
            std::shared_ptr<LocalParameterString> dialogMessage, std::function<void()> connectAgain);

  // Closes the session's connection and connects it to the data server the
  // page names: false, the dialog set to connect another, when the web
  // server refuses that data server or none answers there.
  bool connect();
  void onChangeServerConnect(const std::string& path);
  // The page's disconnect: the dialog offers another data server, or
  // another device of this one.
  void onChangeServerDisconnect(const std::string& path);

  // Whether a page may connect to the data server at `host` and `port`.
  bool hostAllowed(const std::string& host, std::int64_t port) const;
  // Whether the last connect found no data server answering there (not one
  // refused): the session tries again by itself.
  bool unreached() const { return unreached_i; }
  // The session's data server went away (`reason`): the page names it and
  // says that it is tried again every `retrySeconds`.
  void serverAway(const std::string& reason, int retrySeconds);
  // It answers again: the session waits a while for its device before it
  // counts it as lost.
  void serverReached();
  // The data server lists the session's device (true without one).
  bool deviceListed();
  // The device a data server that came back without it is asked to connect
  // (a restarted one has it visible only): none for a viewer, for the older
  // server (it serves its device unasked), or while the data server does
  // not see the device yet.
  std::optional<SessionDeviceTarget> deviceTarget();
  // Whether the data server sees the device `serial` (the older server
  // serves its device unasked: true); a listing that fails is thrown on.
  bool seesDevice(const std::string& serial);
  // Its subscriptions are back: the page says that it answers again.
  void serverBack();
  // The data server no longer lists the session's device: the page says
  // that the session waits for it up to `waitSeconds`.
  void deviceAway(double waitSeconds);
  // It is listed and subscribed again: the page says so.
  void deviceBack();

  bool unreached_i = false;
  // The interface the session's device was started on, for a data server
  // that comes back without it.
  std::string deviceInterface_i;

private:
  // What the data server's device list says of `serial`.
  enum class Sighting { olderServer, seen, unseen };
  Sighting sighting(const std::string& serial);
  void showMessage(bool error, const std::string& text, const std::string& detail = std::string()) const {
    show_i(error, text, detail);
  }

  SessionContext* context_i;
  ShowMessage show_i;
  std::shared_ptr<LocalParameterString> ipAddress_i;
  std::shared_ptr<LocalParameterInt> port_i;
  std::shared_ptr<LocalParameterBool> disconnect_i;
  std::shared_ptr<LocalParameterBool> connect_i;
  std::shared_ptr<LocalParameterInt> dialogShow_i;
  std::shared_ptr<LocalParameterString> dialogMessage_i;
  std::function<void()> connectAgain_i;
};

}  // namespace detail
}  // namespace norvex
