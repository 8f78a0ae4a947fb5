// The session dialog's tables: a click or an edit on an element marked with
// data-action becomes a command to the dialog (the enclosing element of
// class "vq-session-dialog"), with the row id and the value as its data.
// The session answers with the rows as it now has them.
vq.define("dialog", ["transport"], function (transport) {
  "use strict";

  function dialogOf(element) {
    var dialog = element.closest(".vq-session-dialog");
    return dialog ? dialog.id : "";
  }

  function send(element, format, data) {
    var id = dialogOf(element);
    if (!id) return;
    transport.send(transport.command("command", [["id", id], ["format", format], ["data", data]]));
  }

  function rowId(element) {
    var row = element.closest("tr");
    return row ? row.id : "";
  }

  document.addEventListener("click", function (event) {
    var element = event.target.closest("[data-action]");
    if (!element || !dialogOf(element)) return;
    var action = element.getAttribute("data-action");
    if (action === "deviceconnect" || action === "seshfavorite") {
      if (element.getAttribute("readonly") === "readonly") return;
      var checked = element.getAttribute("data-vqchecked") === "true";
      send(element, action, rowId(element) + "," + (checked ? "false" : "true"));
    } else if (action === "devicerowsel" || action === "seshrowsel") {
      if (element.classList.contains("read-only")) return;
      send(element, action, element.id);
    } else if (action === "devicesort" || action === "seshsort") {
      var direction = element.getAttribute("aria-sort") === "ascending" ? "descending" : "ascending";
      send(element, action, element.cellIndex + "," + direction);
    }
  });

  // The switches, stars and headers are reached by Tab: Enter or Space
  // acts as a click.
  document.addEventListener("keydown", function (event) {
    if (event.key !== "Enter" && event.key !== " ") return;
    var element = event.target;
    if (!element.closest || element.localName === "input" || !element.hasAttribute("data-action")) return;
    if (!dialogOf(element)) return;
    event.preventDefault();
    element.click();
  });

  document.addEventListener("change", function (event) {
    var element = event.target;
    if (!element.getAttribute || element.getAttribute("data-action") !== "seshcomment" || !dialogOf(element)) return;
    send(element, "seshcomment", rowId(element) + "," + element.value);
  });

  return {};
});
