// The rows of a plot-math table: a click (or Enter or Space on a row)
// picks a row or lets it go; "Remove selected" sends the picked rows'
// ids to the table's panel, which takes them out of the table. Plain DOM.
vq.define("plotmath", ["transport"], function (transport) {
  "use strict";

  var BODY = "plotmathbody";

  function rowOf(element) {
    var row = element && element.closest ? element.closest("tr.selectable") : null;
    var body = row ? row.parentNode : null;
    return body && body.id && body.id.slice(-BODY.length) === BODY ? row : null;
  }

  function flip(row) {
    var picked = !row.classList.contains("ui-selected");
    row.classList.toggle("ui-selected", picked);
    row.setAttribute("aria-selected", picked ? "true" : "false");
  }

  // A row's operation list takes its own clicks and keys.
  function onRowEvent(event) {
    if (event.target.closest && event.target.closest("select")) return;
    var row = rowOf(event.target);
    if (!row) return;
    if (event.type === "keydown") {
      if (event.key !== "Enter" && event.key !== " ") return;
      if (event.target !== row) return;
      event.preventDefault();
    }
    flip(row);
  }

  document.addEventListener("click", onRowEvent);
  document.addEventListener("keydown", onRowEvent);

  return {
    // `panel`: the table's page object; its body is the panel's id + "body".
    removeSelected: function (panel) {
      var body = document.getElementById(panel + "body");
      if (!body) return;
      var ids = Array.prototype.filter.call(body.querySelectorAll("tr.selectable.ui-selected"), function (row) {
        return row.parentNode === body;
      }).map(function (row) { return row.id; });
      if (!ids.length) return;
      transport.send(transport.command("command", [["id", panel], ["format", "clearselected"], ["data", ids.join(",")]]));
    }
  };
});
