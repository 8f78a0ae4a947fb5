// The page around the layout: the session dialog as a modal dialog that
// follows the session's dialog state (and, once the session is lost, says
// so and offers the reload), the header (device, connection, title), the
// toolbar's settings and recording controls (with the node
// tree of the recording), and the "+" menu
// of each row's strip that adds a view to that row. Plain DOM; everything
// goes to the session through vqTransport.
(function (global) {
  "use strict";

  var XHTML = "http://www.w3.org/1999/xhtml";
  // The dialog states of the session: 0 closed, 1 and 2 open for a start,
  // 3 loading, 400/500 restarting, 1000/1001 asking for a data server.
  var CLOSED = "0";
  // Set once the session is lost.
  var ended = false;

  function transport() { return global.vqTransport; }
  function byId(id) { return document.getElementById(id); }

  // ---- The session dialog

  function box() { return byId("vqsessionbox"); }

  function dialogState() {
    var state = byId("seshdialogshow");
    return state ? state.getAttribute("data-selected") : null;
  }

  function openBox() {
    var dialog = box();
    if (dialog && !dialog.open) {
      dialog.showModal();
      startFocused = false;
    }
  }

  // Once the dialog can start, the keyboard is at the start with the default
  // settings (Enter starts), unless the user has moved on in the dialog.
  var startFocused = false;

  function focusStart() {
    var dialog = box();
    var button = byId("seshstartdefault");
    if (ended || startFocused || !dialog || !dialog.open || !button || button.disabled || !selectedDeviceRow()) return;
    var active = document.activeElement;
    if (active && active !== document.body && active !== dialog && active.id !== "seshDialogHelp") return;
    startFocused = true;
    button.focus();
  }

  function closeBox() {
    var dialog = box();
    if (dialog && dialog.open) dialog.close();
  }

  function followDialogState() {
    var state = dialogState();
    if (state === null || ended) return;
    if (state === CLOSED) {
      var dialog = box();
      // A start closes the dialog: the keyboard goes on at the first view.
      if (dialog && dialog.open) focusWhenShown({ strip: null, count: 0 });
      closeBox();
      showProblem("");
    } else {
      openBox();
    }
  }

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
        return target.rows.indexOf(strip.id) < 0 && hasViewControl(strip);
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

  function showProblem(text) {
    var problem = byId("vqstartproblem");
    if (problem) problem.textContent = text;
  }

  // The user closes the dialog (its button or Escape): the session is told,
  // so that a later open lists the devices and files anew.
  function onDialogClosedByUser() {
    if (!ended && dialogState() !== CLOSED) transport().set("/local/seshdialog/show", "int", CLOSED);
  }

  function reopenDialog() {
    if (ended) {
      openBox();
      focusReload();
      return;
    }
    transport().set("/local/seshdialog/show", "int", "1");
    openBox();
  }

  // ---- The session's end: nothing the page sends reaches a session any
  // more, so the dialog's lists and starts would stand still. It says so
  // instead and offers the reload, which brings a new session.

  function focusReload() {
    var reload = byId("vqsessionreload");
    if (reload && box() && box().open) reload.focus();
  }

  function onSessionEnded(event) {
    ended = true;
    // The recording ended with the session: the page shows none running,
    // and none can be started.
    var recording = byId("localstreaming");
    if (recording) {
      recording.checked = false;
      recording.disabled = true;
    }
    var form = byId("seshdialog");
    var notice = byId("vqsessionended");
    if (!notice) {
      showHeader();
      return;
    }
    var reason = event && event.detail && event.detail.reason ? event.detail.reason + " " : "";
    setText(byId("vqsessionendedtext"), "This page's session has ended. " + reason +
      "Reload the page to start a new session.");
    if (form) form.hidden = true;
    notice.hidden = false;
    box().setAttribute("aria-labelledby", "vqsessionendedtitle");
    focusReload();
    // What the session last said is of the session that ended.
    followMessage();
    showHeader();
  }

  function selectedDeviceRow() { return document.querySelector("#dialogDevicesBody tr.ui-selected"); }

  function onStartClick(button) {
    if (button.getAttribute("readonly") === "readonly" || button.disabled) return;
    if (!selectedDeviceRow()) {
      showProblem("No device is picked: enable a device with its switch and pick its row, then start.");
      return;
    }
    showProblem("");
    transport().set("/local/sessiondialog/start", "int", button.getAttribute("data-vqstart"));
  }

  // A start button marked read-only by the session acts as a disabled one.
  function followReadOnly(button) {
    var off = button.getAttribute("readonly") === "readonly";
    button.disabled = off;
    button.setAttribute("aria-disabled", off ? "true" : "false");
  }

  // ---- Header: the device, the connection and the page title

  var lastTab = null;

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

  // Text and attributes are written only when they differ: every write is
  // a change of the page, which the mutation watch below answers with the
  // next header update, so writing the same text again would redraw the
  // page at every display frame.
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
      var s = transport() ? transport().state() : null;
      var silent = s && !s.lost && device && deviceSilent(s.polls);
      var text = !s ? "Not connected" : s.lost ? "Connection lost" : s.polls > 0 ?
        (device ? (silent ? "No device data" : "Connected") : "No device") : "Connecting";
      setText(connection, text);
      setAttributeText(connection, "data-vqstate",
                       !s || s.lost ? "lost" : silent ? "silent" : device ? "connected" : "idle");
      showFooter(text);
    }
    var recording = byId("localstreaming");
    var indicator = byId("vqrecindicator");
    if (recording && indicator) {
      var running = recording.checked && !ended;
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

  // ---- Footer: the device time as a time, the connection, the command log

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

  var lastLogged = "";

  function logLine(text) {
    var panel = byId("vqlogpanel");
    if (!panel || !text || text === lastLogged) return;
    lastLogged = text;
    panel.appendChild(document.createTextNode(text.replace(/\s+$/, "") + "\n"));
    // A bounded panel: the oldest lines go.
    while (panel.childNodes.length > 500) panel.removeChild(panel.firstChild);
    if (!panel.hidden) panel.scrollTop = panel.scrollHeight;
  }

  function toggleLog(button) {
    var panel = byId("vqlogpanel");
    if (!panel) return;
    panel.hidden = !panel.hidden;
    button.setAttribute("aria-expanded", panel.hidden ? "false" : "true");
    if (!panel.hidden) panel.scrollTop = panel.scrollHeight;
  }

  // ---- The message area: the latest message whole, with its kind and a
  // close button; each message also goes to the command log, where the
  // older ones stay.

  var shownMessage = "";

  function messageKind() {
    var kind = byId("msgdialogkind");
    return kind && kind.textContent === "notice" ? "notice" : "error";
  }

  function followMessage() {
    var area = byId("vqmessage");
    var text = byId("msgdialogtext");
    if (!area || !text) return;
    var message = text.textContent.trim();
    var kind = messageKind();
    var word = kind === "notice" ? "Done:" : "Error:";
    if (message === "" || ended) {
      // Hiding it again would be a change of the page all the same.
      if (!area.hidden) area.hidden = true;
      shownMessage = "";
      return;
    }
    setAttributeText(area, "data-vqkind", kind);
    setText(byId("vqmessagekind"), word);
    if (message !== shownMessage) {
      shownMessage = message;
      area.hidden = false;
      var detail = byId("msgdialogdetail");
      logLine(word + " " + message + (detail && detail.textContent ? " (" + detail.textContent + ")" : ""));
    }
  }

  function closeMessage() {
    var area = byId("vqmessage");
    if (area) area.hidden = true;
    transport().set("/local/msgdialog/confirm", "bool", "1");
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

  // ---- The "+" menu of each strip

  var menuRow = "";
  var menuOpener = null;

  function menu() { return byId("vqviewmenu"); }
  function menuItems() { return Array.prototype.slice.call(menu().querySelectorAll("[role=menuitem]")); }

  // Beside the strip, not in it: a tab list holds its tabs only.
  function addViewControl(strip) {
    var item = document.createElementNS(XHTML, "div");
    item.className = "vq-strip-tools";
    item.setAttribute("data-vqstrip", strip.id);
    var button = document.createElementNS(XHTML, "button");
    button.type = "button";
    button.className = "vq-addview";
    button.textContent = "+";
    button.title = "Add a view";
    button.setAttribute("aria-label", "Add a view");
    button.setAttribute("aria-haspopup", "menu");
    button.setAttribute("aria-expanded", "false");
    item.appendChild(button);
    strip.parentNode.insertBefore(item, strip.nextSibling);
  }

  function hasViewControl(strip) {
    var next = strip.nextElementSibling;
    return next !== null && next.getAttribute("data-vqstrip") === strip.id;
  }

  // The session rewrites whole rows: each strip gets its control again.
  function equipStrips() {
    Array.prototype.forEach.call(document.querySelectorAll("ul.tab[id$=\"tw\"]"), function (strip) {
      if (!hasViewControl(strip)) addViewControl(strip);
      if (global.vqLayout) global.vqLayout.equipTabs(strip);
    });
  }

  function openMenu(button) {
    var list = menu();
    var strip = byId(button.parentNode.getAttribute("data-vqstrip"));
    menuRow = strip.id.slice(0, -2);
    menuOpener = button;
    button.setAttribute("aria-expanded", "true");
    list.hidden = false;
    var place = button.getBoundingClientRect();
    list.style.left = Math.max(0, Math.min(place.left, global.innerWidth - list.offsetWidth - 4)) + global.scrollX + "px";
    // Below the button where it fits, else above it where there is more
    // room; in neither whole, it scrolls within the room it has.
    list.style.maxHeight = "";
    var below = global.innerHeight - place.bottom - 4;
    var above = place.top - 4;
    var height = list.offsetHeight;
    var upward = height > below && above > below;
    var room = upward ? above : below;
    if (height > room) {
      list.style.maxHeight = Math.max(room, 40) + "px";
      height = list.offsetHeight;
    }
    list.style.top = (upward ? place.top - height : place.bottom) + global.scrollY + "px";
    menuItems()[0].focus();
  }

  function closeMenu(refocus) {
    var list = menu();
    if (!list || list.hidden) return;
    list.hidden = true;
    if (menuOpener) {
      menuOpener.setAttribute("aria-expanded", "false");
      if (refocus && document.contains(menuOpener)) menuOpener.focus();
    }
    menuOpener = null;
  }

  function chooseView(item) {
    var strip = byId(menuRow + "tw");
    closeMenu(false);
    if (!strip) return;
    var count = strip.querySelectorAll("li.tabselect").length;
    focusWhenShown({ strip: strip.id, count: count });
    transport().send(transport().command("command", [["id", menuRow], ["format", "tabadd"],
                                                     ["data", [item.getAttribute("data-vqview"), count].join(",")]]));
  }

  function onMenuKey(event) {
    var items = menuItems();
    var at = items.indexOf(document.activeElement);
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      var step = event.key === "ArrowDown" ? 1 : -1;
      items[(at + step + items.length) % items.length].focus();
      event.preventDefault();
    } else if (event.key === "Home" || event.key === "End") {
      items[event.key === "Home" ? 0 : items.length - 1].focus();
      event.preventDefault();
    } else if (event.key === "Escape") {
      closeMenu(true);
      event.preventDefault();
    } else if (event.key === "Tab") {
      closeMenu(false);
    }
  }

  // ---- Wiring

  function onClick(event) {
    var target = event.target;
    if (!target || !target.closest) return;
    var adder = target.closest("button.vq-addview");
    if (adder) {
      if (menuOpener === adder) closeMenu(true); else openMenu(adder);
      return;
    }
    var item = target.closest("#vqviewmenu [role=menuitem]");
    if (item) {
      chooseView(item);
      return;
    }
    if (!target.closest("#vqviewmenu")) closeMenu(false);
    if (target.closest(".rowctrl .tabaddrow")) {
      // The session writes the rows anew: the focus would fall to the page.
      focusWhenShown({ rows: Array.prototype.map.call(document.querySelectorAll("ul.tab[id$=\"tw\"]"),
                                                      function (strip) { return strip.id; }) });
      return;
    }
    var start = target.closest("button[data-vqstart]");
    if (start) {
      onStartClick(start);
      return;
    }
    if (target.closest("#seshdialogclose")) {
      closeBox();
      onDialogClosedByUser();
      return;
    }
    if (target.closest("#vqsessionopen")) {
      reopenDialog();
      return;
    }
    if (target.closest("#vqsessionreload")) {
      global.location.reload();
      return;
    }
    if (target.closest("#vqsessionendedclose")) {
      closeBox();
      return;
    }
    if (target.closest("#vqmessageclose")) {
      closeMessage();
      return;
    }
    var log = target.closest("#ftlogtoggle");
    if (log) {
      toggleLog(log);
      return;
    }
    if (target.closest("#tbnodesopen")) showNodePicker(byId("tbnodepicker").hidden);
    else if (target.closest("#tbnodesclose")) showNodePicker(false);
    if (target.closest("#tbsettingssave")) saveSettings();
    else if (target.closest("#tbsettingsload")) loadSettings();
    var tab = target.closest("ul.tab > li.tabselect");
    if (tab && !target.closest(".tabclose")) {
      lastTab = tab;
      global.setTimeout(showHeader, 0);
    }
  }

  function onKeyDown(event) {
    var list = menu();
    if (list && !list.hidden && list.contains(document.activeElement)) onMenuKey(event);
  }

  var scheduled = false;
  function onMutations(records) {
    records.forEach(function (record) {
      if (record.type === "attributes" && record.target.id === "seshdialogshow") followDialogState();
      if (record.type === "attributes" && record.target.hasAttribute("data-vqstart")) followReadOnly(record.target);
      if (record.type === "childList" && record.target.id === "ftmessage") logLine(record.target.textContent);
    });
    if (scheduled) return;
    scheduled = true;
    global.requestAnimationFrame(function () {
      scheduled = false;
      equipStrips();
      showHeader();
      followMessage();
      applyPendingFocus();
      focusStart();
    });
  }

  function start() {
    var dialog = box();
    if (dialog) {
      // Escape closes it as the close button does.
      dialog.addEventListener("cancel", function () { global.setTimeout(onDialogClosedByUser, 0); });
    }
    Array.prototype.forEach.call(document.querySelectorAll("button[data-vqstart]"), followReadOnly);
    document.addEventListener("click", onClick);
    document.addEventListener("keydown", onKeyDown);
    document.addEventListener("vqsessionlost", onSessionEnded);
    new MutationObserver(onMutations).observe(document.body, {
      subtree: true, childList: true, attributes: true, attributeFilter: ["data-selected", "readonly"]
    });
    // Until the session says otherwise, the dialog is what a new page shows.
    openBox();
    // Often enough that a device time standing still shows within 2 s.
    global.setInterval(showHeader, 250);
    showHeader();
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();

  global.vqShell = { reopenDialog: reopenDialog, equipStrips: equipStrips };
})(window);
