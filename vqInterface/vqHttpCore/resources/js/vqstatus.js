// The page's status around the layout: the header (device, connection,
// page title, the recording's indicator and folder), the device's time that
// stands still when the device sends nothing, and the footer's device time
// and connection. The page's shell wires it.
vq.define("status", ["values", "transport", "entries"], function (values, transport, entries) {
  "use strict";

  var global = window;

  // Set once the session is lost.
  var ended = false;
  var lastTab = null;

  function byId(id) { return document.getElementById(id); }

  function deviceName() {
    var shown = document.querySelector("#footer .vq-footer-device");
    var name = shown ? shown.textContent.trim() : "";
    return name.indexOf("$") >= 0 ? "" : name;
  }

  function selectedViewName() {
    var tab = lastTab && document.contains(lastTab) && lastTab.classList.contains("selected") ? lastTab
      : document.querySelector("ul.tab > li.tabselect.selected");
    if (!tab) return "";
    var label = tab.querySelector("span, div:not(.tabclose)");
    return (label ? label.textContent : tab.textContent).trim();
  }

  // The user picked a tab: the title names it once the tab shows as picked.
  function tabPicked(tab) {
    lastTab = tab;
    global.setTimeout(showHeader, 0);
  }

  // A tab the keyboard reaches is picked too: a view a "+" opens in any row
  // (the focus goes to its tab), and one the arrow keys, Home or End show.
  document.addEventListener("focusin", function (event) {
    var tab = event.target && event.target.closest ? event.target.closest("ul.tab > li.tabselect") : null;
    if (tab) tabPicked(tab);
  });

  // Text and attributes are written only when they differ: every write is
  // a change of the page, which the browser styles and draws again.
  function setText(element, text) {
    if (element && element.textContent !== text) element.textContent = text;
  }

  function setAttributeText(element, name, text) {
    if (element && element.getAttribute(name) !== text) element.setAttribute(name, text);
  }

  function showHeader() {
    var device = deviceName();
    var heading = byId("vqheading");
    setText(heading, device ? "Lock-in " + device.toUpperCase() : "Lock-in Web Interface");
    var view = selectedViewName();
    var title = [device ? device.toUpperCase() : "", view].filter(Boolean).join(" \u2013 ");
    var pageTitle = title ? title + " \u2013 Lock-in Web Interface" : "Lock-in Web Interface";
    if (document.title !== pageTitle) document.title = pageTitle;
    var connection = byId("vqconnection");
    if (connection) {
      var s = transport.state();
      var silent = !s.lost && device && deviceSilent(s.polls);
      var text = s.lost ? "Connection lost" : s.polls > 0 ?
        (device ? (silent ? "No device data" : "Connected") : "No device") : "Connecting";
      setText(connection, text);
      var state = s.lost ? "lost" : silent ? "silent" : device ? "connected" : "idle";
      var before = connection.getAttribute("data-vqstate");
      setAttributeText(connection, "data-vqstate", state);
      if (state === "connected" && before && before !== "connected") entries.connectedAgain();
      showFooter(text);
    }
    var recording = byId("localstreaming");
    var indicator = byId("vqrecindicator");
    if (recording && indicator) {
      // What the session records, not the tick a click has just put in the
      // box: a Record the session refuses never shows as recording.
      var running = values.sessionHolds(recording) && !ended;
      setText(indicator, running ? "\u25CF Recording" : "");
      indicator.classList.toggle("on", running);
    }
    // The recording's own folder (stream_NNN) ends the path: a field too
    // narrow for the whole path shows its end, the tooltip all of it.
    var folder = byId("localstreamingfolder");
    if (folder && folder.title !== folder.value) {
      folder.title = folder.value;
      folder.scrollLeft = folder.scrollWidth;
    }
  }

  // The recording ended with the session: the page shows none running,
  // and none can be started.
  function sessionEnded() {
    ended = true;
    var recording = byId("localstreaming");
    if (recording) {
      recording.checked = false;
      recording.disabled = true;
    }
  }

  // ---- The device's time: it moves on with every reply while the device
  // streams, so a time that stands still over several replies is a device
  // or data server that sends nothing, seen long before the session's own
  // check of the device ends the session.

  var SILENT_MS = 1500;
  var SILENT_REPLIES = 3;
  var deviceTime = { ticks: "", at: 0, polls: 0 };

  function deviceSilent(polls) {
    var ticks = (byId("ftdevicetime") || {}).value || "";
    var at = Date.now();
    if (ticks !== deviceTime.ticks) {
      deviceTime = { ticks: ticks, at: at, polls: polls };
      return false;
    }
    // A time that never came is no time that stopped.
    return ticks !== "" && at - deviceTime.at >= SILENT_MS && polls - deviceTime.polls >= SILENT_REPLIES;
  }

  // ---- Footer: the device time as a time, the connection

  function timeText(seconds) {
    var whole = Math.floor(seconds);
    var pad = function (n) { return (n < 10 ? "0" : "") + n; };
    var days = Math.floor(whole / 86400);
    var text = pad(Math.floor(whole / 3600) % 24) + ":" + pad(Math.floor(whole / 60) % 60) + ":" + pad(whole % 60);
    return days > 0 ? days + " d " + text : text;
  }

  function showFooter(connectionText) {
    var ticks = Number((byId("ftdevicetime") || {}).value);
    var base = Number((byId("ftclockbase") || {}).value);
    var shown = byId("ftdevicetimetext");
    setText(shown, ticks > 0 && base > 0 ? timeText(ticks / base) : "");
    setText(byId("ftconnection"), connectionText);
  }

  return {
    showHeader: showHeader, tabPicked: tabPicked, sessionEnded: sessionEnded,
    setText: setText, setAttributeText: setAttributeText
  };
});
