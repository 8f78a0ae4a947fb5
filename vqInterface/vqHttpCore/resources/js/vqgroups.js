// The signal groups of a plot (the tree of its grouping panel): the groups,
// each with its signals, and what the user does there. A group or a signal
// is selected by its button; a signal is shown or hidden by its box, moved
// into another group or a new one by its "Move to" list or by dragging it
// onto a group or onto "[Drop signal here for new group]", and removed by
// its button or by dragging it onto "[Drop signal/group here to remove]"; a
// group is renamed in its name field and removed the same ways. Each goes to
// the panel as a command; the panel sends the tree again where it refuses
// an edit, so what this widget changes at once (a move, a rename, a removal)
// is put right by the next tree. Plain DOM.
vq.define("groups", ["transport"], function (transport) {
  "use strict";

  var XHTML = "http://www.w3.org/1999/xhtml";
  var SUFFIX = "grouptree";
  var NEW_GROUP = "\u0001new";

  function holds(target) { return !!target && target.getAttribute("data-vqclass") === "grouptree"; }

  // The panel's id is the container's without "grouptree".
  function panelOf(container) { return container.id.slice(0, container.id.length - SUFFIX.length); }

  function containerOf(element) { return element && element.closest ? element.closest("[data-vqclass='grouptree']") : null; }

  function send(container, format, args) {
    transport.send(transport.command("command", [["id", panelOf(container)], ["format", format],
                                                 ["data", args.join(",")]]));
  }

  function make(name, attributes, text) {
    var element = document.createElementNS(XHTML, name);
    Object.keys(attributes || {}).forEach(function (key) { element.setAttribute(key, attributes[key]); });
    if (text !== undefined) element.textContent = text;
    return element;
  }

  function groupItemOf(element) { return element.closest("li.vqgroup"); }
  function signalItemOf(element) { return element.closest("li.vqgroup-signal"); }
  // A group is named in commands as the panel keeps its name (the tree's
  // "path"); the page shows its title.
  function groupName(item) { return item.getAttribute("data-group"); }
  function groupTitle(item) { return item.querySelector("button.vqgroup-pick").textContent; }
  function groupType(item) { return item.getAttribute("data-type"); }
  function groupItems(container) { return Array.prototype.slice.call(container.querySelectorAll("li.vqgroup")); }

  // ---- The tree the panel writes

  function signalItem(signal, type) {
    var label = String(signal.title === undefined ? "" : signal.title);
    var item = make("li", { "class": "vqgroup-signal " + String(signal.addClass || ""), "data-signal": String(signal.path),
                            "data-type": String(type), draggable: "true" });
    if (signal.activate === true) {
      item.classList.add("active");
      item.setAttribute("aria-current", "true");
    }
    var box = make("input", { type: "checkbox", "class": "vqgroup-show", "aria-label": "Show " + label });
    box.checked = signal.select === true;
    item.appendChild(box);
    item.appendChild(make("button", { type: "button", "class": "vqgroup-pick", "aria-label": "Select " + label }, label));
    item.appendChild(make("select", { "class": "vqgroup-move", "aria-label": "Move " + label + " to" }));
    item.appendChild(make("button", { type: "button", "class": "vqgroup-remove", "aria-label": "Remove " + label }, "\u00d7"));
    return item;
  }

  function groupItem(group) {
    var name = String(group.title);
    var item = make("li", { "class": "vqgroup", "data-group": String(group.path === undefined ? name : group.path),
                            "data-type": String(group.type), draggable: "true" });
    var head = make("div", { "class": "vqgroup-head" });
    head.appendChild(make("button", { type: "button", "class": "vqgroup-pick bold", "aria-label": "Select group " + name }, name));
    var field = make("input", { type: "text", "class": "vqgroup-name", "aria-label": "Name of group " + name });
    field.value = name;
    head.appendChild(field);
    head.appendChild(make("button", { type: "button", "class": "vqgroup-remove", "aria-label": "Remove group " + name }, "\u00d7"));
    item.appendChild(head);
    var signals = make("ul", { "class": "vqgroup-signals" });
    (group.children || []).forEach(function (signal) { signals.appendChild(signalItem(signal, group.type)); });
    item.appendChild(signals);
    return item;
  }

  // A signal moves only into a group of its own kind.
  function fillMoveLists(container) {
    var groups = groupItems(container);
    Array.prototype.forEach.call(container.querySelectorAll("select.vqgroup-move"), function (list) {
      var own = groupItemOf(list);
      list.replaceChildren(make("option", { value: "" }, "Move to\u2026"));
      groups.forEach(function (group) {
        if (group !== own && groupType(group) === groupType(own)) {
          list.appendChild(make("option", { value: groupName(group) }, groupTitle(group)));
        }
      });
      list.appendChild(make("option", { value: NEW_GROUP }, "New group"));
      list.value = "";
    });
  }

  function show(container, parsed) {
    var root = make("ul", { "class": "vqgroups" });
    (parsed && Array.isArray(parsed.children) ? parsed.children : []).forEach(function (entry) {
      if (entry.isAddGroup) {
        root.appendChild(make("li", { "class": "vqgroup-drop", "data-drop": "new" }, String(entry.title)));
      } else if (entry.isDelete) {
        root.appendChild(make("li", { "class": "vqgroup-drop", "data-drop": "remove" }, String(entry.title)));
      } else if (entry.isGroup) {
        root.appendChild(groupItem(entry));
      }
    });
    container.replaceChildren(root);
    fillMoveLists(container);
  }

  // ---- What the user does

  function moveSignal(signal, target) {
    var container = containerOf(signal);
    var source = groupItemOf(signal);
    if (!container || !source || source === target) return;
    if (target === null) {
      // The panel names the new group and sends the tree again.
      send(container, "newgroup", [signal.getAttribute("data-signal"), groupName(source)]);
      return;
    }
    send(container, "signalmove", [signal.getAttribute("data-signal"), groupName(source), groupName(target)]);
    target.querySelector("ul.vqgroup-signals").appendChild(signal);
    fillMoveLists(container);
  }

  function removeSignal(signal) {
    var container = containerOf(signal);
    if (!container) return;
    send(container, "deletesignal", [signal.getAttribute("data-signal")]);
    signal.parentNode.removeChild(signal);
  }

  function removeGroup(group) {
    var container = containerOf(group);
    if (!container) return;
    send(container, "deletegroup", [groupName(group)]);
    group.parentNode.removeChild(group);
    fillMoveLists(container);
  }

  function renameGroup(field) {
    var group = groupItemOf(field);
    var container = containerOf(field);
    var from = groupName(group);
    var to = field.value.trim();
    if (to === "" || to === groupTitle(group) || to.indexOf(",") >= 0) {
      field.value = groupTitle(group);
      return;
    }
    send(container, "rename", [from, to]);
    group.setAttribute("data-group", to);
    group.querySelector("button.vqgroup-pick").textContent = to;
    group.querySelector("button.vqgroup-pick").setAttribute("aria-label", "Select group " + to);
    field.setAttribute("aria-label", "Name of group " + to);
    group.querySelector("button.vqgroup-remove").setAttribute("aria-label", "Remove group " + to);
    fillMoveLists(container);
  }

  function onClick(event) {
    var button = event.target && event.target.closest ? event.target.closest("button") : null;
    var container = containerOf(button);
    if (!container) return;
    var signal = signalItemOf(button);
    if (button.classList.contains("vqgroup-pick")) {
      send(container, "select", [signal ? signal.getAttribute("data-signal") : groupName(groupItemOf(button))]);
    } else if (button.classList.contains("vqgroup-remove")) {
      if (signal) removeSignal(signal);
      else removeGroup(groupItemOf(button));
    }
  }

  function onChange(event) {
    var field = event.target;
    var container = containerOf(field);
    if (!container) return;
    if (field.classList.contains("vqgroup-show")) {
      send(container, "setactive", [signalItemOf(field).getAttribute("data-signal"), field.checked ? "true" : "false"]);
    } else if (field.classList.contains("vqgroup-move")) {
      var wanted = field.value;
      if (wanted === "") return;
      var target = wanted === NEW_GROUP ? null : groupItems(container).filter(function (g) { return groupName(g) === wanted; })[0];
      if (target !== undefined) moveSignal(signalItemOf(field), target);
    } else if (field.classList.contains("vqgroup-name")) {
      renameGroup(field);
    }
  }

  function onKeyDown(event) {
    if (event.key === "Enter" && event.target.classList && event.target.classList.contains("vqgroup-name") &&
        containerOf(event.target)) {
      event.target.blur();
    }
  }

  // ---- Dragging: a signal onto a group or a drop entry, a group onto the
  // remove entry. The dragged element is kept here, as a drag's data cannot
  // be read before the drop.
  var dragged = null;

  function dropTargetOf(element) {
    if (!dragged || !element || !element.closest) return null;
    var target = element.closest("li.vqgroup-drop, li.vqgroup");
    if (!target || containerOf(target) !== containerOf(dragged)) return null;
    if (target.classList.contains("vqgroup-drop")) {
      return target.getAttribute("data-drop") === "remove" || dragged.classList.contains("vqgroup-signal") ? target : null;
    }
    return dragged.classList.contains("vqgroup-signal") && target !== groupItemOf(dragged) ? target : null;
  }

  function onDragStart(event) {
    var item = event.target && event.target.closest ? event.target.closest("li.vqgroup-signal, li.vqgroup") : null;
    if (!item || !containerOf(item)) return;
    event.stopPropagation();
    dragged = item;
    event.dataTransfer.effectAllowed = "move";
    event.dataTransfer.setData("text/plain", item.getAttribute("data-signal") || groupName(item));
  }

  function onDragOver(event) {
    if (dropTargetOf(event.target)) event.preventDefault();
  }

  function onDrop(event) {
    var target = dropTargetOf(event.target);
    var item = dragged;
    dragged = null;
    if (!target) return;
    event.preventDefault();
    var drop = target.getAttribute("data-drop");
    if (drop === "remove") {
      if (item.classList.contains("vqgroup-signal")) removeSignal(item);
      else removeGroup(item);
    } else {
      moveSignal(item, drop === "new" ? null : target);
    }
  }

  document.addEventListener("click", onClick);
  document.addEventListener("change", onChange);
  document.addEventListener("keydown", onKeyDown);
  document.addEventListener("dragstart", onDragStart);
  document.addEventListener("dragover", onDragOver);
  document.addEventListener("drop", onDrop);
  document.addEventListener("dragend", function () { dragged = null; });

  return {
    holds: holds,
    show: function (container, data) { show(container, JSON.parse(data.textContent)); }
  };
});
