// The message area: the latest message whole, with its kind and a close
// button; each message also goes to the footer's command log, where the
// older ones stay. The page's shell wires it.
vq.define("messages", ["transport", "status"], function (transport, status) {
  "use strict";

  // Set once the session is lost: what the session last said is of the
  // session that ended.
  var ended = false;

  function byId(id) { return document.getElementById(id); }

  // ---- The command log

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

  // ---- The message area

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
    status.setAttributeText(area, "data-vqkind", kind);
    status.setText(byId("vqmessagekind"), word);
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
    transport.set("/local/msgdialog/confirm", "bool", "1");
  }

  function onClick(target) {
    if (target.closest("#vqmessageclose")) {
      closeMessage();
      return true;
    }
    var log = target.closest("#ftlogtoggle");
    if (log) {
      toggleLog(log);
      return true;
    }
    return false;
  }

  function sessionEnded() { ended = true; }

  return {
    logLine: logLine, followMessage: followMessage, onClick: onClick, sessionEnded: sessionEnded
  };
});
