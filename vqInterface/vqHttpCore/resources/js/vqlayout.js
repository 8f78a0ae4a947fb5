// The page's layout controls: tab buttons select and close tabs, a tab
// button dragged along its strip reorders the row's tabs and dragged onto
// another row's strip moves the tab there, "Add Row" and the row's close
// button add and remove rows, and a row's separator dragged up or down
// resizes it. Elements that offer a tab page (data-vqtabpage = its page
// file) add a tab when clicked, or when dragged onto a strip (at that place)
// or onto "Add Row" (in a new row). Also: settings files uploaded from a
// file field (data-vqupload), and download links (data-vqdownload = the id
// of the page object that gives the file). Everything goes to the session
// through vqtransport.js; the session rewrites the rows it changed. Plain DOM.
vq.define("layout", ["transport", "focus"], function (transport, focus) {
  "use strict";

  var global = window;

  // Below this many pixels a press and release is a click, not a drag.
  var DRAG_THRESHOLD = 5;


  // A layout command to the page object `id`: the command name and its items.
  function layoutCommand(id, name, items) {
    transport.send(transport.command("command", [["id", id], ["format", name], ["data", items.join(",")]]));
  }

  // ---- Rows, strips and buttons as the session writes them: a row's
  // container holds its strip (row id + "tw"), its body (row id + "pf") and
  // its separator; the strip holds the tab buttons, the placeholder and the
  // row control, whose handler is the column.

  function rowOfStrip(strip) { return strip.id.slice(0, -2); }

  function tabButtons(strip) {
    return Array.prototype.filter.call(strip.children, function (li) { return li.classList.contains("tabselect"); });
  }

  // "Add Row" and the row's close mark, beside its strip.
  function rowControl(strip) { return document.getElementById(rowOfStrip(strip) + "fr"); }

  function firstStrip() { return document.querySelector("ul.tab[id$=\"tw\"]"); }

  // The place in `strip` a drop at x falls on: the index of the first tab
  // button whose middle lies right of x, else the end.
  function dropIndex(strip, x, skipped) {
    var buttons = tabButtons(strip).filter(function (li) { return li !== skipped; });
    for (var i = 0; i < buttons.length; ++i) {
      var box = buttons[i].getBoundingClientRect();
      if (x < box.left + box.width / 2) return i;
    }
    return buttons.length;
  }

  // The session does not rewrite a row for a selection: the page shows it.
  function showTab(button) {
    var strip = button.parentNode;
    tabButtons(strip).forEach(function (li) {
      var shown = li === button;
      li.classList.toggle("selected", shown);
      markSelected(li, shown);
      var frame = document.getElementById(li.id + "f");
      if (frame) frame.classList.toggle("show", shown);
    });
    fitPanelsSoon();
  }

  // ---- A strip as a tab list for the keyboard and a screen reader: the
  // selected tab is the strip's one tab stop, the arrow keys, Home and End
  // move to another tab and show it, Delete closes it.

  // Written only when it changes: the strips are equipped after every
  // change of the page, and observers of it see no needless change.
  function mark(element, name, value) {
    if (element.getAttribute(name) !== value) element.setAttribute(name, value);
  }

  function markSelected(li, selected) {
    mark(li, "aria-selected", selected ? "true" : "false");
    mark(li, "tabindex", selected ? "0" : "-1");
  }

  // The session writes the strips anew when it rebuilds a row.
  function equipTabs(strip) {
    mark(strip, "role", "tablist");
    mark(strip, "aria-label", "Views");
    var buttons = tabButtons(strip);
    Array.prototype.forEach.call(strip.children, function (li) {
      if (buttons.indexOf(li) < 0) mark(li, "role", "none");
    });
    var selected = buttons.filter(function (li) { return li.classList.contains("selected"); })[0] || buttons[0];
    buttons.forEach(function (li) {
      mark(li, "role", "tab");
      mark(li, "aria-controls", li.id + "f");
      markSelected(li, li === selected);
      var frame = document.getElementById(li.id + "f");
      if (frame) {
        mark(frame, "role", "tabpanel");
        mark(frame, "aria-labelledby", li.id);
      }
      var close = li.querySelector(".tabclose");
      if (close) mark(close, "aria-hidden", "true");
    });
  }

  function onTabKey(event) {
    var tab = event.target && event.target.closest ? event.target.closest("ul.tab > li.tabselect") : null;
    if (!tab || event.altKey || event.ctrlKey || event.metaKey) return;
    var buttons = tabButtons(tab.parentNode), at = buttons.indexOf(tab), next = null;
    if (event.key === "ArrowRight") next = buttons[(at + 1) % buttons.length];
    else if (event.key === "ArrowLeft") next = buttons[(at + buttons.length - 1) % buttons.length];
    else if (event.key === "Home") next = buttons[0];
    else if (event.key === "End") next = buttons[buttons.length - 1];
    else if (event.key === "Enter" || event.key === " ") next = tab;
    else if (event.key === "Delete") {
      event.preventDefault();
      closeTab(tab);
      return;
    } else return;
    event.preventDefault();
    if (next !== tab || !tab.classList.contains("selected")) selectTab(next);
  }

  // By id: the session replaces a row's elements when it rebuilds it.
  var lastRow = "";

  // A tab taken by a click or a key keeps the keyboard: the next arrow key
  // moves in its row.
  function selectTab(button) {
    lastRow = rowOfStrip(button.parentNode);
    showTab(button);
    button.focus();
    layoutCommand(button.getAttribute("data-eventhandler"), "tabselect", [button.id]);
  }

  // The session rewrites the row without the tab: the keyboard goes on at
  // the tab it shows then.
  function closeTab(tab) {
    focus.whenShown({ strip: tab.parentNode.id, closed: tab.id, from: tab });
    layoutCommand(tab.getAttribute("data-eventhandler"), "tabclose", [tab.id]);
  }

  // A new tab for a page file: at the end of the row last used, else of the
  // page's first row.
  function addTab(pageFile) {
    var strip = document.getElementById(lastRow + "tw") || firstStrip();
    if (!strip) {
      console.warn("vqlayout: no row to add the tab '" + pageFile + "' to");
      return;
    }
    layoutCommand(rowOfStrip(strip), "tabadd", [pageFile, tabButtons(strip).length]);
  }

  function onClick(event) {
    var target = event.target;
    if (!target || !target.closest) return;
    var close = target.closest("li.tabselect .tabclose");
    if (close) {
      closeTab(close.closest("li.tabselect"));
      return;
    }
    var control = target.closest(".rowctrl");
    if (control) {
      var column = control.getAttribute("data-eventhandler");
      if (target.closest(".tabrowclose")) layoutCommand(column, "rowclose", [control.getAttribute("data-vqparent")]);
      else if (target.closest(".tabaddrow")) layoutCommand(column, "rowadd", ["", 0]);
    }
  }

  // ---- Dragging, by pointer events: a tab button, a tab page offer or a
  // row separator.

  var drag = null;

  function placeholderOf(strip) { return document.getElementById(rowOfStrip(strip) + "tf"); }

  function hidePlaceholders() {
    Array.prototype.forEach.call(document.querySelectorAll("li.tab-placeholder"), function (li) {
      li.style.display = "none";
    });
  }

  function stripAt(x, y) {
    var under = document.elementFromPoint(x, y);
    return under && under.closest ? under.closest("ul.tab[id$=\"tw\"]") : null;
  }

  // Shows where a dragged tab would go.
  function showPlaceholder(x, y) {
    hidePlaceholders();
    var strip = stripAt(x, y);
    if (!strip) return;
    var placeholder = placeholderOf(strip);
    if (!placeholder) return;
    var buttons = tabButtons(strip).filter(function (li) { return li !== drag.element; });
    var index = dropIndex(strip, x, drag.element);
    strip.insertBefore(placeholder, index < buttons.length ? buttons[index] : null);
    placeholder.style.display = "";
  }

  function onPointerDown(event) {
    if (event.button !== 0 || !event.target || !event.target.closest) return;
    var target = event.target;
    var element = null, kind = "";
    if (target.closest(".tabclose")) return;
    if ((element = target.closest(".separator-evt"))) kind = "separator";
    else if ((element = target.closest("li.tabselect"))) kind = "tab";
    else if ((element = target.closest("[data-vqtabpage]"))) kind = "page";
    else return;
    drag = { kind: kind, element: element, x: event.clientX, y: event.clientY, moved: false, body: null, height: 0,
             style: "" };
    if (kind === "separator") {
      drag.body = document.getElementById(element.getAttribute("data-eventhandler") + "pf");
      drag.height = drag.body ? drag.body.getBoundingClientRect().height : 0;
      drag.style = drag.body ? drag.body.style.minHeight : "";
    }
    event.preventDefault();
  }

  function onPointerMove(event) {
    if (!drag) return;
    var dx = event.clientX - drag.x, dy = event.clientY - drag.y;
    if (!drag.moved && Math.abs(dx) < DRAG_THRESHOLD && Math.abs(dy) < DRAG_THRESHOLD) return;
    drag.moved = true;
    if (drag.kind === "separator") {
      if (drag.body) drag.body.style.minHeight = Math.max(0, Math.round(drag.height + dy)) + "px";
    } else {
      showPlaceholder(event.clientX, event.clientY);
    }
  }

  function dropTab(button, x, y) {
    var strip = stripAt(x, y);
    var source = button.parentNode;
    if (!strip) return;
    var index = dropIndex(strip, x, button);
    if (strip === source) {
      var order = tabButtons(source).filter(function (li) { return li !== button; })
        .map(function (li) { return li.id; });
      order.splice(index, 0, button.id);
      // Shown at once: the session keeps the order and writes the buttons in
      // it when it next rebuilds the row.
      order.forEach(function (id) { source.appendChild(document.getElementById(id)); });
      layoutCommand(rowOfStrip(source), "tabsort", order);
      return;
    }
    layoutCommand(rowControl(source).getAttribute("data-eventhandler"), "tabmoveandsort",
                  [rowOfStrip(source), rowOfStrip(strip), button.id, index]);
  }

  function dropPage(offer, x, y) {
    var pageFile = offer.getAttribute("data-vqtabpage");
    var under = document.elementFromPoint(x, y);
    var control = under && under.closest ? under.closest(".rowctrl") : null;
    if (control) {
      layoutCommand(control.getAttribute("data-eventhandler"), "rowadd", [pageFile, 0]);
      return;
    }
    var strip = stripAt(x, y);
    if (strip) layoutCommand(rowOfStrip(strip), "tabadd", [pageFile, dropIndex(strip, x, null)]);
  }

  function onPointerUp(event) {
    if (!drag) return;
    var done = drag;
    drag = null;
    hidePlaceholders();
    if (done.kind === "separator") {
      // The session bounds the height by what the tabs need and sends the
      // height it keeps; until then the row shows its old one.
      if (done.body) done.body.style.minHeight = done.style;
      // From the height the row shows, which its content may have raised
      // above the one the session keeps.
      var kept = parseFloat(done.style);
      var change = Math.round(event.clientY - done.y);
      if (isFinite(kept)) change = Math.round(done.height + change - kept);
      if (done.moved && change !== 0) {
        layoutCommand(done.element.getAttribute("data-eventhandler"), "rowresize", [change]);
      }
      return;
    }
    if (!done.moved) {
      if (done.kind === "tab") selectTab(done.element);
      else addTab(done.element.getAttribute("data-vqtabpage"));
      return;
    }
    if (done.kind === "tab") dropTab(done.element, event.clientX, event.clientY);
    else dropPage(done.element, event.clientX, event.clientY);
  }

  function onPointerCancel() {
    drag = null;
    hidePlaceholders();
  }

  // ---- A row's body takes the height its view needs: the session sizes the
  // view's plot to the height it keeps (at most the window less the
  // header), and the body neither pads that with empty room nor cuts the
  // view's controls, which the page scrolls to instead.
  function growRow(body) {
    if (!body.style.height) return;
    fitPanelsSoon();
    // The height the session keeps stays readable beside the one shown.
    body.setAttribute("data-vqheight", body.style.height);
    body.style.minHeight = "";
    body.style.height = "";
  }

  // ---- A panel under its plot (a narrow window) scrolls within the room
  // the window leaves below the plot and the row's strip, so that the row
  // fits the window where the plot does; a little room at the least.
  var LEAST_PANEL_ROOM = 120;
  // Where a view's panel goes under its plot (vqview.css).
  var NARROW = "(max-width: 900px)";
  var panelsDue = false;

  function fitPanels() {
    panelsDue = false;
    Array.prototype.forEach.call(document.querySelectorAll(".tab-content.show .vq-view"), function (view) {
      var figure = view.querySelector(":scope > .vq-figure");
      var panel = view.querySelector(":scope > .vq-figure-controls");
      if (!figure || !panel) return;
      var style = global.getComputedStyle(view);
      // Only a view with a plot (vqview.css) bounds its panel.
      if (style.flexDirection !== "column" || style.getPropertyValue("--vq-plot-view").trim() !== "1") return;
      var row = view.closest(".row");
      var strip = row && row.parentNode ? row.parentNode.querySelector(":scope > ul.tab") : null;
      var taken = figure.getBoundingClientRect().height + (strip ? strip.getBoundingClientRect().height : 0) + 8;
      var room = Math.max(LEAST_PANEL_ROOM, Math.floor(global.innerHeight - taken)) + "px";
      if (view.style.getPropertyValue("--vq-panel-room") !== room) view.style.setProperty("--vq-panel-room", room);
    });
  }

  function fitPanelsSoon() {
    if (panelsDue || !global.matchMedia(NARROW).matches) return;
    panelsDue = true;
    global.requestAnimationFrame(fitPanels);
  }

  function growRows(records) {
    records.forEach(function (record) {
      if (record.type === "attributes") {
        if (record.target.classList.contains("row")) growRow(record.target);
        return;
      }
      Array.prototype.forEach.call(record.addedNodes, function (node) {
        if (node.nodeType !== 1) return;
        if (node.classList.contains("row")) growRow(node);
        Array.prototype.forEach.call(node.getElementsByClassName("row"), growRow);
      });
    });
  }

  // ---- Files

  // One upload: the file as the form's first part. The session answers in
  // its message dialog, which comes with the next poll.
  function upload(file) {
    var token = transport.state().token;
    if (!token) return Promise.resolve(0);
    var form = new FormData();
    form.append("file", file, file.name);
    return global.fetch("/upload?vqSessionId=" + encodeURIComponent(token), {
      method: "POST",
      body: form,
      cache: "no-store"
    }).then(function (reply) {
      if (reply.status !== 202) console.warn("vqlayout: the upload of '" + file.name + "' got " + reply.status);
      return reply.status;
    }, function (e) {
      console.warn("vqlayout: the upload of '" + file.name + "' failed: " + e);
      return 0;
    });
  }

  // One file at a time, in order; the field is emptied so that the same
  // file can be chosen again.
  function onFileChosen(event) {
    var field = event.target;
    if (!field || field.localName !== "input" || field.type !== "file" || !field.hasAttribute("data-vqupload")) return;
    var files = Array.prototype.slice.call(field.files || []);
    field.value = "";
    files.reduce(function (previous, file) {
      return previous.then(function () { return upload(file); });
    }, Promise.resolve(0));
  }

  // A download link gets its address when it is used: the session's token
  // is not in the page's markup.
  function onDownloadClick(event) {
    var link = event.target && event.target.closest ? event.target.closest("a[data-vqdownload]") : null;
    if (!link) return;
    var token = transport.state().token;
    var action = link.getAttribute("data-vqaction") || "savedata";
    link.setAttribute("href", "/download?action=" + encodeURIComponent(action) + "&id=" +
                      encodeURIComponent(link.getAttribute("data-vqdownload")) + "&vqSessionId=" +
                      encodeURIComponent(token));
    if (!link.hasAttribute("download")) link.setAttribute("download", "");
  }

  document.addEventListener("click", onClick);
  document.addEventListener("click", onDownloadClick, true);
  document.addEventListener("pointerdown", onPointerDown);
  document.addEventListener("pointermove", onPointerMove);
  document.addEventListener("pointerup", onPointerUp);
  document.addEventListener("pointercancel", onPointerCancel);
  document.addEventListener("change", onFileChosen, true);
  document.addEventListener("keydown", onTabKey);
  global.addEventListener("resize", fitPanelsSoon);
  new MutationObserver(growRows).observe(document.documentElement,
                                         { subtree: true, childList: true, attributes: true, attributeFilter: ["style"] });

  return { upload: upload, addTab: addTab, equipTabs: equipTabs };
});
