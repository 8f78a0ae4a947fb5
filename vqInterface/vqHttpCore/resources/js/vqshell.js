// The page around the layout, wired: the clicks, keys and page changes go
// to its parts (the session dialog vqstartdialog.js, the header and footer
// vqstatus.js, the message area and command log vqmessages.js, the "+"
// menu of each strip vqviewmenu.js, loaded before it), and it keeps what
// spans them: where the keyboard goes on once the session shows what was
// asked, the session's end, and the toolbar's settings and the node tree
// of the recording. Plain DOM; everything goes to the session through
// vqTransport.
(function (global) {
  "use strict";

  function transport() { return global.vqTransport; }
  function byId(id) { return document.getElementById(id); }
  function startDialog() { return global.vqStartDialog; }
  function status() { return global.vqStatus; }
  function messages() { return global.vqMessages; }
  function viewMenu() { return global.vqViewMenu; }

  // ---- Where the keyboard goes on once the session shows what was asked:
  // the first view's tab after a start, the new view's tab after a "+" pick,
  // the new row's "+" after "Add Row".
  // The session writes the tabs later than the click: the focus waits for
  // them, unless the user has gone on elsewhere meanwhile.

  var pendingFocus = null;

  function focusWhenShown(target) {
    target.until = Date.now() + 30000;
    pendingFocus = target;
  }

  function userElsewhere() {
    var active = document.activeElement;
    return active && active !== document.body && !active.closest("#vqsessionbox, #vqviewmenu, .tabaddrow");
  }

  function applyPendingFocus() {
    var target = pendingFocus;
    if (!target) return;
    if (Date.now() > target.until || userElsewhere()) {
      pendingFocus = null;
      return;
    }
    if (target.rows) {
      // "Add Row": the new row's "+" once its strip is there.
      var added = Array.prototype.filter.call(document.querySelectorAll("ul.tab[id$=\"tw\"]"), function (strip) {
        return target.rows.indexOf(strip.id) < 0 && viewMenu().hasViewControl(strip);
      });
      if (!added.length) return;
      pendingFocus = null;
      added[added.length - 1].nextElementSibling.querySelector("button.vq-addview").focus();
      return;
    }
    var tab = null;
    if (target.strip === null) {
      tab = document.querySelector("ul.tab > li.tabselect.selected") || document.querySelector("ul.tab > li.tabselect");
    } else {
      var strip = byId(target.strip);
      if (strip && strip.querySelectorAll("li.tabselect").length > target.count) {
        tab = strip.querySelector("li.tabselect.selected");
      }
    }
    if (!tab) return;
    pendingFocus = null;
    tab.focus();
  }

  // ---- The session's end: the recording stops showing, the message area
  // goes, the dialog says so and offers the reload.

  function onSessionEnded(event) {
    status().sessionEnded();
    messages().sessionEnded();
    if (startDialog().sessionEnded(event && event.detail ? event.detail.reason : "")) messages().followMessage();
    status().showHeader();
  }

  // ---- Settings and recording

  function saveSettings() {
    transport().set("/local/settingsdevice", "bool", "1");
    transport().set("/local/settingsui", "bool", "1");
    transport().set("/local/settingssave", "bool", "1");
  }

  function loadSettings() {
    transport().set("/local/settingsdevice", "bool", "1");
    transport().set("/local/settingsui", "bool", "1");
    transport().set("/local/settingsload", "bool", "1");
  }

  // The node tree of the recording opens below the toolbar.
  function showNodePicker(shown) {
    var picker = byId("tbnodepicker");
    var opener = byId("tbnodesopen");
    if (!picker || !opener) return;
    picker.hidden = !shown;
    opener.setAttribute("aria-expanded", shown ? "true" : "false");
    if (!shown) opener.focus();
  }

  // ---- Wiring

  function onClick(event) {
    var target = event.target;
    if (!target || !target.closest) return;
    if (viewMenu().onClick(target)) return;
    if (target.closest(".rowctrl .tabaddrow")) {
      // The session writes the rows anew: the focus would fall to the page.
      focusWhenShown({ rows: Array.prototype.map.call(document.querySelectorAll("ul.tab[id$=\"tw\"]"),
                                                      function (strip) { return strip.id; }) });
      return;
    }
    if (startDialog().onClick(target) || messages().onClick(target)) return;
    if (target.closest("#tbnodesopen")) showNodePicker(byId("tbnodepicker").hidden);
    else if (target.closest("#tbnodesclose")) showNodePicker(false);
    if (target.closest("#tbsettingssave")) saveSettings();
    else if (target.closest("#tbsettingsload")) loadSettings();
    var tab = target.closest("ul.tab > li.tabselect");
    if (tab && !target.closest(".tabclose")) status().tabPicked(tab);
  }

  var scheduled = false;
  function onMutations(records) {
    records.forEach(function (record) {
      if (record.type === "attributes" && record.target.id === "seshdialogshow") startDialog().followDialogState();
      if (record.type === "attributes" && record.target.hasAttribute("data-vqstart")) {
        startDialog().followReadOnly(record.target);
      }
      if (record.type === "childList" && record.target.id === "ftmessage") messages().logLine(record.target.textContent);
    });
    if (scheduled) return;
    scheduled = true;
    global.requestAnimationFrame(function () {
      scheduled = false;
      viewMenu().equipStrips();
      status().showHeader();
      messages().followMessage();
      applyPendingFocus();
      startDialog().focusStart();
    });
  }

  function start() {
    startDialog().start();
    document.addEventListener("click", onClick);
    document.addEventListener("keydown", viewMenu().onKeyDown);
    document.addEventListener("vqsessionlost", onSessionEnded);
    new MutationObserver(onMutations).observe(document.body, {
      subtree: true, childList: true, attributes: true, attributeFilter: ["data-selected", "readonly"]
    });
    // Until the session says otherwise, the dialog is what a new page shows.
    startDialog().open();
    // Often enough that a device time standing still shows within 2 s.
    global.setInterval(status().showHeader, 250);
    status().showHeader();
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();

  global.vqShell = {
    reopenDialog: function () { startDialog().reopenDialog(); },
    equipStrips: function () { viewMenu().equipStrips(); },
    focusWhenShown: focusWhenShown
  };
})(window);
