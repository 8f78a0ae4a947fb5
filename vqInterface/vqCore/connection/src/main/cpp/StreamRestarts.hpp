#pragma once
// The streams a connection's own sets switched off: a set of "<unit>/enable"
// or "<unit>/rate" to 0 marks the unit, and the next event of a stream below
// it marks that stream's chunk, whose next gap is then where the stream began
// again (switched on, or given a rate, by whoever), not samples the device
// lost. A stream that runs on changes its rate without a gap, which the gap
// check follows by itself. An unsubscribe marks its stream too: subscribed
// again, it begins anew after whatever was still on its way; and so does a
// disconnect of a device each of its subscribed streams: connected again,
// the device begins them anew.
//
// A connection that watches for stops also learns of the sets other
// clients make: it subscribes the settings that stop each stream (its
// unit's enable and rate; a controller's enable and stream rate) along with
// the stream, notes their changes as its own sets, and hands the events it
// alone asked for to no one.
//
// Used by one thread at a time, as its connection.

#include "DAQNode.hpp"
#include "vqAPI.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace norvex {

class StreamRestarts {
public:
  // A set of `path` (lower case or not) to `value` made through the connection.
  void noteSet(const std::string& path, double value);
  // An unsubscribe of `path` (a stream, or a pattern: each of the
  // connection's `subscribed` paths it matches, and up to its first "*"),
  // `unreadSeconds` after a poll of the connection last found nothing left;
  // nothing when the connection had not subscribed it.
  void noteUnsubscribe(const std::string& path, const std::set<std::string>& subscribed, double unreadSeconds);
  // The device `device` (its name, lower case or not) went away: the clock
  // of a device that comes back begins again, so the next event of each
  // node below it is no illegal step back.
  void noteDeviceAway(const std::string& device);
  // A disconnect of the device `serial` (any case), as an unsubscribe of
  // each of the connection's `subscribed` paths below it.
  void noteDisconnect(const std::string& serial, const std::set<std::string>& subscribed, double unreadSeconds);
  // Before the event of `path` (lower case) is appended to `node`.
  void markStream(const std::string& path, vqNode& node);
  void clear() noexcept { units_i.clear(); }
  // Whether the last set of a setting that stops the stream `path` (its
  // own, or another client's the watch saw) switched it off.
  bool switchedOff(const std::string& path) const;

  // ---- Watching for stops (DAQConnection::watchStreamStops)
  // The settings to subscribe with the subscription of `path` (lower case
  // or not): the ones that stop it (its unit's enable and rate, or a
  // controller's enable and stream rate for its "stream/..." signals) no
  // other subscribed stream watches yet; nothing for another path or a
  // pattern.
  std::vector<std::string> watch(const std::string& path);
  // The settings no subscribed stream watches any more after the
  // unsubscribe of `path` (a stream, or a pattern: every stream it matches),
  // and which that unsubscribe does not end itself.
  std::vector<std::string> unwatch(const std::string& path);
  // The watched settings the unsubscribe of `pattern` ended that a stream
  // it did not match still watches (lower case): to be subscribed again.
  std::vector<std::string> endedStillWatched(const std::string& pattern) const;
  // The connection's user subscribed (or unsubscribed) `path` itself; an
  // unsubscribed pattern ends all it matches.
  void want(const std::string& path, bool on);
  bool watching() const noexcept { return !watchers_i.empty(); }
  // Whether a subscribed stream watches the setting `path` (lower case or not).
  bool watched(const std::string& path) const;
  // A value event of a watched setting is noted as a set; true when only the
  // watch asked for it, and no one else is to get it.
  bool takeSetting(const VQEvent& event);
  // The watched settings only the watch asked for (lower case).
  std::vector<std::string> watchedAlone() const;
  // The connection was made anew: nothing is subscribed, and what was
  // switched off then is not known now.
  void clearWatches() noexcept {
    watchers_i.clear();
    wanted_i.clear();
    off_i.clear();
  }

private:
  // Whether the user subscribed the setting (lower case), or a pattern
  // that covers it.
  bool wanted(const std::string& setting) const;
  // The shortest pause taken for the restart, and how long the stream may
  // run on its grid before the mark lapses.
  struct Mark {
    double pauseSeconds;
    double spanSeconds;
  };
  void note(const std::string& unit, const Mark& mark);
  // The mark of one path unsubscribed (a pattern: up to its first "*").
  void markUnsubscribed(const std::string& path, double unreadSeconds);
  // Lower-cased unit paths with their closing "/" (or a stream's path).
  std::map<std::string, Mark> units_i;
  // Watched settings (lower case) with the streams that watch them.
  std::map<std::string, std::set<std::string>> watchers_i;
  // What the user subscribed, lower case (patterns too).
  std::set<std::string> wanted_i;
  // The enable and rate settings (lower case) last set to 0.
  std::set<std::string> off_i;
  // Devices that went away ("/<device>/", lower case), with the nodes below
  // each that have taken their first event since.
  std::map<std::string, std::set<std::string>> awayDevices_i;
};

}  // namespace norvex
