// The session dialog as a modal dialog that follows the session's dialog
// state: its starts (read-only ones act as disabled), the keyboard at the
// start with the default settings, and, once the session is lost, the
// notice that says so and offers the reload. The page's shell wires it.
vq.define("startDialog", ["transport", "status", "focus"], function (transport, status, focus) {
  "use strict";

  var global = window;

  // The dialog states of the session: 0 closed, 1 and 2 open for a start,
  // 3 loading, 400/500 restarting, 1000/1001 asking for a data server.
  var CLOSED = "0";
  // Set once the session is lost.
  var ended = false;

  function byId(id) { return document.getElementById(id); }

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
      if (dialog && dialog.open) focus.whenShown({ strip: null, count: 0 });
      closeBox();
      showProblem("");
    } else {
      openBox();
    }
  }

  function showProblem(text) {
    var problem = byId("vqstartproblem");
    if (problem) problem.textContent = text;
  }

  // The user closes the dialog (its button or Escape): the session is told,
  // so that a later open lists the devices and files anew.
  function onDialogClosedByUser() {
    if (!ended && dialogState() !== CLOSED) transport.set("/local/seshdialog/show", "int", CLOSED);
  }

  function reopenDialog() {
    if (ended) {
      openBox();
      focusReload();
      return;
    }
    transport.set("/local/seshdialog/show", "int", "1");
    openBox();
  }

  // ---- The session's end: nothing the page sends reaches a session any
  // more, so the dialog's lists and starts would stand still. It says so
  // instead and offers the reload, which brings a new session.

  function focusReload() {
    var reload = byId("vqsessionreload");
    if (reload && box() && box().open) reload.focus();
  }

  // False on a page without the notice.
  function sessionEnded(reason) {
    ended = true;
    var form = byId("seshdialog");
    var notice = byId("vqsessionended");
    if (!notice) return false;
    status.setText(byId("vqsessionendedtext"), "This page's session has ended. " +
      (reason ? reason + " " : "") + "Reload the page to start a new session.");
    if (form) form.hidden = true;
    notice.hidden = false;
    box().setAttribute("aria-labelledby", "vqsessionendedtitle");
    focusReload();
    return true;
  }

  function selectedDeviceRow() { return document.querySelector("#dialogDevicesBody tr.ui-selected"); }

  // A start asked for before the device list came (a data server that does
  // not answer): it goes on by itself once the list is here.
  var wantedStart = null;

  function listedRows() { return document.querySelectorAll("#dialogDevicesBody tr").length; }

  function noDevicePicked() {
    showProblem("No device is picked: enable a device with its switch and pick its row, then start.");
  }

  function onStartClick(button) {
    if (button.getAttribute("readonly") === "readonly" || button.disabled) return;
    if (!selectedDeviceRow()) {
      if (listedRows() === 0) {
        wantedStart = button.getAttribute("data-vqstart");
        // The data server is silent when the dialog says a listing failed,
        // or when the session has not even sent its own values yet (its data
        // server's port): making a session waits for the data server alone.
        var problem = byId("seshdialogproblemtext");
        var port = byId("seshdsport");
        var silent = (problem && problem.textContent.trim() !== "") || (port && String(port.value).trim() === "");
        showProblem((silent ? "The data server does not answer" : "The device list has not come yet") +
          ": the start goes on once it lists the devices.");
        return;
      }
      wantedStart = null;
      noDevicePicked();
      return;
    }
    wantedStart = null;
    showProblem("");
    transport.set("/local/sessiondialog/start", "int", button.getAttribute("data-vqstart"));
  }

  // The device list changed: a start asked for while it was empty goes on
  // with the device picked, or asks for one.
  function onDeviceList() {
    if (wantedStart === null || listedRows() === 0) return;
    var wanted = wantedStart;
    if (!selectedDeviceRow()) {
      // The session picks the connected device with the rows it sends, or a
      // moment after: given that moment before asking the user.
      global.setTimeout(function () {
        if (wantedStart !== wanted) return;
        if (selectedDeviceRow()) {
          onDeviceList();
          return;
        }
        wantedStart = null;
        noDevicePicked();
      }, 1000);
      return;
    }
    wantedStart = null;
    showProblem("");
    transport.set("/local/sessiondialog/start", "int", wanted);
  }

  // A start button marked read-only by the session acts as a disabled one.
  function followReadOnly(button) {
    var off = button.getAttribute("readonly") === "readonly";
    button.disabled = off;
    button.setAttribute("aria-disabled", off ? "true" : "false");
  }

  function onClick(target) {
    var start = target.closest("button[data-vqstart]");
    if (start) {
      onStartClick(start);
      return true;
    }
    if (target.closest("#seshdialogclose")) {
      closeBox();
      onDialogClosedByUser();
      return true;
    }
    if (target.closest("#vqsessionopen")) {
      reopenDialog();
      return true;
    }
    if (target.closest("#vqsessionreload")) {
      global.location.reload();
      return true;
    }
    if (target.closest("#vqsessionendedclose")) {
      closeBox();
      return true;
    }
    return false;
  }

  function start() {
    var dialog = box();
    if (dialog) {
      // Escape closes it as the close button does.
      dialog.addEventListener("cancel", function () { global.setTimeout(onDialogClosedByUser, 0); });
    }
    Array.prototype.forEach.call(document.querySelectorAll("button[data-vqstart]"), followReadOnly);
    var rows = byId("dialogDevicesBody");
    var list = rows ? rows.parentNode : null;
    if (list && global.MutationObserver) {
      new global.MutationObserver(onDeviceList).observe(list, { childList: true, subtree: true, attributes: true,
                                                               attributeFilter: ["class"] });
    }
  }

  return {
    start: start, open: openBox, onClick: onClick, followDialogState: followDialogState, followReadOnly: followReadOnly,
    focusStart: focusStart, reopenDialog: reopenDialog, sessionEnded: sessionEnded
  };
});
