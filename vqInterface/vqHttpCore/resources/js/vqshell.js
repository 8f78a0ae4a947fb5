// The page around the layout, wired: the clicks, keys and page changes go
// to its parts (the session dialog vqstartdialog.js, the header and footer
// vqstatus.js, the message area and command log vqmessages.js, the "+"
// menu of each strip vqviewmenu.js, where the keyboard goes on vqfocus.js),
// and it keeps what spans them: the session's end, and the toolbar's
// settings and the node tree of the recording. Plain DOM; everything goes
// to the session through vqtransport.js.
vq.define("shell", ["transport", "status", "messages", "focus", "startDialog", "viewMenu"],
          function (transport, status, messages, focus, startDialog, viewMenu) {
  "use strict";

  var global = window;

  function byId(id) { return document.getElementById(id); }

  // ---- The session's end: the recording stops showing, the message area
  // goes, the dialog says so and offers the reload.

  function onSessionEnded(event) {
    status.sessionEnded();
    messages.sessionEnded();
    if (startDialog.sessionEnded(event && event.detail ? event.detail.reason : "")) messages.followMessage();
    status.showHeader();
  }

  // ---- Settings and recording

  function saveSettings() {
    transport.set("/local/settingsdevice", "bool", "1");
    transport.set("/local/settingsui", "bool", "1");
    transport.set("/local/settingssave", "bool", "1");
  }

  function loadSettings() {
    transport.set("/local/settingsdevice", "bool", "1");
    transport.set("/local/settingsui", "bool", "1");
    transport.set("/local/settingsload", "bool", "1");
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
    if (viewMenu.onClick(target)) return;
    if (target.closest(".rowctrl .tabaddrow")) {
      // The session writes the rows anew: the focus would fall to the page.
      focus.whenShown({ rows: Array.prototype.map.call(document.querySelectorAll("ul.tab[id$=\"tw\"]"),
                                                      function (strip) { return strip.id; }) });
      return;
    }
    if (startDialog.onClick(target) || messages.onClick(target)) return;
    if (target.closest("#tbnodesopen")) showNodePicker(byId("tbnodepicker").hidden);
    else if (target.closest("#tbnodesclose")) showNodePicker(false);
    if (target.closest("#tbsettingssave")) saveSettings();
    else if (target.closest("#tbsettingsload")) loadSettings();
    var tab = target.closest("ul.tab > li.tabselect");
    if (tab && !target.closest(".tabclose")) status.tabPicked(tab);
  }

  function holdsElement(nodes) {
    for (var i = 0; i < nodes.length; ++i) if (nodes[i].nodeType === 1) return true;
    return false;
  }

  var SVG = "http://www.w3.org/2000/svg";
  // The texts the message area shows.
  var MESSAGE_TEXTS = ["msgdialogtext", "msgdialogkind", "msgdialogdetail"];

  // What the parts below follow: elements the session added or took away
  // (rows, strips, tabs, the dialog's lists), the dialog's state and starts,
  // the message's texts and the footer's device. A read-out's new text and
  // a plot's new axis are none of theirs, and a running view writes such
  // at every poll.
  function followed(record) {
    var target = record.target;
    if (record.type === "attributes") return true;
    if (target.namespaceURI === SVG) return false;
    if (holdsElement(record.addedNodes) || holdsElement(record.removedNodes)) return true;
    return MESSAGE_TEXTS.indexOf(target.id) >= 0 || (target.classList !== undefined &&
                                                     target.classList.contains("vq-footer-device"));
  }

  var scheduled = false;
  function onMutations(records) {
    var wanted = false;
    records.forEach(function (record) {
      if (record.type === "attributes" && record.target.id === "seshdialogshow") startDialog.followDialogState();
      if (record.type === "attributes" && record.target.hasAttribute("data-vqstart")) {
        startDialog.followReadOnly(record.target);
      }
      if (record.type === "childList" && record.target.id === "ftmessage") messages.logLine(record.target.textContent);
      wanted = wanted || followed(record);
    });
    if (scheduled || !wanted) return;
    scheduled = true;
    global.requestAnimationFrame(function () {
      scheduled = false;
      viewMenu.equipStrips();
      status.showHeader();
      messages.followMessage();
      focus.applyPending();
      startDialog.focusStart();
    });
  }

  function start() {
    startDialog.start();
    document.addEventListener("click", onClick);
    document.addEventListener("keydown", viewMenu.onKeyDown);
    document.addEventListener("vqsessionlost", onSessionEnded);
    new MutationObserver(onMutations).observe(document.body, {
      subtree: true, childList: true, attributes: true, attributeFilter: ["data-selected", "readonly"]
    });
    // Until the session says otherwise, the dialog is what a new page shows.
    startDialog.open();
    // Often enough that a device time standing still shows within 2 s.
    global.setInterval(status.showHeader, 250);
    status.showHeader();
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();

  // The last of the page's scripts: none uses it.
  return {};
});
