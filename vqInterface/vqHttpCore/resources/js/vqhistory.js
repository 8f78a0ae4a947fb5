// The history list of a measurement tab (the sweeper's sweeps, the software
// trigger's shots): a user picks rows (the sweeper takes the picked sweep as
// its reference), shows or hides a recorded result, gives it another colour
// or name. Each change goes to the list's command path (the list element's
// data-vqcommands) as one JSON command {"action", "value", "rows"}; the
// session applies it to the module's results, redraws the plots and writes
// the changed rows back. The selection is written back with a row only, so
// the page shows it at once itself. The rows the session writes are put in
// place here too, through the reply applier. Plain DOM.
vq.define("history", ["replies", "transport"], function (replies, transport) {
  "use strict";

  var XHTML = "http://www.w3.org/1999/xhtml";

  // ---- The rows the session writes go into the list's table body.

  function historyBody(target) {
    if (target.namespaceURI === XHTML && target.localName === "tbody") return target;
    var body = target.querySelector("tbody.vqhistory-rows");
    if (body) return body;
    var table = document.createElementNS(XHTML, "table");
    table.className = "vqhistory w100p";
    body = document.createElementNS(XHTML, "tbody");
    body.className = "vqhistory-rows";
    table.appendChild(body);
    target.appendChild(table);
    return body;
  }

  function historyRows(data) {
    return replies.importedContent(data).filter(function (node) { return node.localName === "tr"; });
  }

  // ---- What the user does with the rows

  function listOf(element) { return element && element.closest ? element.closest("[data-vqcommands]") : null; }
  function rowOf(element) { return element && element.closest ? element.closest("tr.hlist_row") : null; }
  function rowsOf(list) { return Array.prototype.slice.call(list.querySelectorAll("tr.hlist_row")); }
  function toggleOf(row) { return row.querySelector("a.hlist_act"); }
  function nameOf(row) { return row.querySelector("input.hlist_signame"); }
  function colourOf(row) { return row.querySelector("input.hlist_cpicker"); }
  function isShown(row) { var toggle = toggleOf(row); return !!toggle && toggle.getAttribute("data-vqchecked") === "true"; }
  function isSelected(row) { return row.classList.contains("ui-selected"); }

  function send(list, action, value, ids) {
    var path = list.getAttribute("data-vqcommands");
    if (!path) return;
    transport.set(path, "string", JSON.stringify({ action: action, value: String(value), rows: ids }));
  }

  // The session looks each row up in the list's own order: descending ids.
  function descending(ids) { return ids.slice().sort().reverse(); }

  function showSelected(row, selected) {
    row.classList.toggle("ui-selected", selected);
    row.setAttribute("aria-selected", selected ? "true" : "false");
  }

  function showShown(row, shown) {
    var toggle = toggleOf(row);
    if (!toggle) return;
    toggle.setAttribute("data-vqchecked", shown ? "true" : "false");
    toggle.setAttribute("aria-checked", shown ? "true" : "false");
    row.classList.toggle("row-active", shown);
  }

  // A click picks the row alone; with Ctrl (or the Command key) it joins or
  // leaves the rows picked.
  function pick(row, adding) {
    var list = listOf(row);
    if (!list) return;
    var rows = rowsOf(list);
    var wanted = !adding ? [row] : isSelected(row) ? rows.filter(function (r) { return isSelected(r) && r !== row; })
      : rows.filter(function (r) { return isSelected(r) || r === row; });
    rows.forEach(function (r) { showSelected(r, wanted.indexOf(r) >= 0); });
    send(list, "selectRow", "1", descending(wanted.map(function (r) { return r.id; })));
  }

  // The rows named in "activateRow" are shown, every other one is hidden.
  function flipShown(row) {
    var list = listOf(row);
    if (!list) return;
    showShown(row, !isShown(row));
    send(list, "activateRow", "1", descending(rowsOf(list).filter(isShown).map(function (r) { return r.id; })));
  }

  function onClick(event) {
    var row = rowOf(event.target);
    if (!row || !listOf(row)) return;
    if (event.target.closest("a.hlist_act")) {
      event.preventDefault();
      flipShown(row);
      return;
    }
    if (event.target.closest("input.hlist_cpicker")) return;
    pick(row, event.ctrlKey || event.metaKey);
  }

  function onKey(event) {
    var row = rowOf(event.target);
    if (!row || !listOf(row)) return;
    var key = event.key;
    if (event.target.closest("a.hlist_act")) {
      if (key !== " " && key !== "Enter") return;
      event.preventDefault();
      flipShown(row);
      return;
    }
    if (event.target !== row) return;
    // Space joins the row to the rows picked or takes it out, Enter picks it alone.
    if (key === " " || key === "Enter") {
      event.preventDefault();
      pick(row, key === " " || event.ctrlKey || event.metaKey);
    } else if (key === "ArrowDown" || key === "ArrowUp") {
      var next = key === "ArrowDown" ? row.nextElementSibling : row.previousElementSibling;
      if (next && next.classList.contains("hlist_row")) {
        event.preventDefault();
        next.focus();
      }
    }
  }

  // A new colour or name of one row. A name left empty is not taken: the
  // field shows the name it had.
  function onChange(event) {
    var row = rowOf(event.target);
    var list = listOf(row);
    if (!row || !list) return;
    var field = event.target;
    if (field.classList.contains("hlist_cpicker")) {
      send(list, "changeColor", field.value.toUpperCase(), [row.id]);
    } else if (field.classList.contains("hlist_signame")) {
      var name = field.value.trim();
      if (name === "") {
        field.value = field.defaultValue;
        return;
      }
      send(list, "changeName", name, [row.id]);
    }
  }

  // The rows as the session wrote them become rows a user edits: a row is
  // picked by a click or the keyboard and named by its result's name, the
  // colour swatch is a colour field, the name an edit field. `list` is the
  // list element, `body` the table body holding its rows.
  function decorateRow(row) {
    var name = nameOf(row);
    row.setAttribute("tabindex", "0");
    row.setAttribute("aria-selected", isSelected(row) ? "true" : "false");
    if (name) {
      row.setAttribute("aria-label", name.value);
      name.removeAttribute("readonly");
      name.removeAttribute("tabindex");
    }
    var colour = colourOf(row);
    if (colour && colour.type !== "color") {
      var value = colour.value.toLowerCase();
      colour.removeAttribute("readonly");
      colour.removeAttribute("tabindex");
      colour.type = "color";
      colour.value = /^#[0-9a-f]{6}$/.test(value) ? value : "#000000";
    }
  }

  function decorate(list, body) {
    if (!list || !list.hasAttribute("data-vqcommands")) return;
    var table = body.closest("table");
    if (table && !table.hasAttribute("role")) {
      table.setAttribute("role", "grid");
      table.setAttribute("aria-multiselectable", "true");
      table.setAttribute("aria-label", list.getAttribute("data-vqlabel") || "History");
    }
    Array.prototype.forEach.call(body.querySelectorAll("tr.hlist_row"), decorateRow);
  }

  // The history list: every row, new rows (the newest first), rows that
  // changed, and {"deletedOptions": [ids]}; the rows in place become rows a
  // user edits.
  replies.extend({
    historyoptions: function (target, data) {
      var body = historyBody(target);
      body.replaceChildren.apply(body, historyRows(data));
      decorate(target, body);
    },
    newhistoryoptions: function (target, data) {
      var body = historyBody(target);
      historyRows(data).reverse().forEach(function (row) { body.insertBefore(row, body.firstChild); });
      decorate(target, body);
    },
    replacehistoryoptions: function (target, data) {
      var body = historyBody(target);
      historyRows(data).forEach(function (row) {
        var old = body.querySelector("tr[id=\"" + CSS.escape(row.id) + "\"]");
        if (old) old.replaceWith(row); else body.appendChild(row);
      });
      decorate(target, body);
    },
    deletehistoryoptions: function (target, data) {
      var ids = JSON.parse(data.textContent).deletedOptions || [];
      var body = historyBody(target);
      ids.forEach(function (id) {
        var row = body.querySelector("tr[id=\"" + CSS.escape(String(id)) + "\"]");
        if (row) row.remove();
      });
    }
  });

  document.addEventListener("click", onClick);
  document.addEventListener("keydown", onKey);
  document.addEventListener("change", onChange);

  return {};
});
