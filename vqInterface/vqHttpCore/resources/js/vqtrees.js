// The node trees of the views' pickers and signal lists: the tree the
// session writes (its nodes, the selection of a multi-select tree, the node
// a picker shows as chosen), and what the user does there (a box ticked, the
// "All" and "None" buttons, a picker's node chosen or its dialog opened),
// which goes to the tree's widget. Plain DOM.
vq.define("trees", ["replies", "transport", "groups"], function (replies, transport, groups) {
  "use strict";

  var XHTML = "http://www.w3.org/1999/xhtml";

  // The tree JSON is one node: {"title", "isFolder", "icon", "children"} for
  // a folder, {"title", "key", "icon", "isFolder": false} for a node; a node
  // without a key is shown but cannot be chosen. A multi-select tree gives
  // each node a check box; a picker's nodes are chosen by a click. The
  // trees are told apart by their widget (data-vqparent), as the page walk
  // gives the tree element a class of its own. The selection a
  // multi-select tree holds is kept on the element, as the tree is rebuilt
  // before its selection arrives.

  // `trail` holds the titles of the folders above `nodes`: a check box is
  // named by the whole readable path ("dev0 / Demodulators / Demod 1 /
  // Demod 1 Sample / X"), as many leaves share a title.
  function treeItems(nodes, checkable, trail) {
    var list = document.createElementNS(XHTML, "ul");
    nodes.forEach(function (node) {
      if (!node || typeof node !== "object") return;
      var item = document.createElementNS(XHTML, "li");
      var hasKey = typeof node.key === "string" && node.key !== "";
      var text = String(node.title === undefined ? "" : node.title);
      var path = text === "" ? trail : trail.concat([text]);
      if (hasKey) {
        item.setAttribute("data-key", node.key);
        item.className = "vqtree-node";
        if (checkable) {
          var box = document.createElementNS(XHTML, "input");
          box.setAttribute("type", "checkbox");
          box.className = "vqtree-check";
          box.value = node.key;
          box.setAttribute("aria-label", path.length ? path.join(" / ") : node.key);
          item.appendChild(box);
        }
      } else if (Array.isArray(node.children)) {
        item.className = "vqtree-folder";
      }
      var title = document.createElementNS(XHTML, "span");
      title.className = "vqtree-title";
      title.textContent = text;
      item.appendChild(title);
      if (Array.isArray(node.children) && node.children.length) {
        item.appendChild(treeItems(node.children, checkable, path));
      }
      list.appendChild(item);
    });
    return list;
  }

  // The page element of a tree's widget: the tree names it as its parent.
  function treeOwner(tree) {
    var id = tree ? tree.getAttribute("data-vqparent") : null;
    return id ? document.getElementById(id) : null;
  }

  // A picker's widget is marked "single-tree"; every other tree chooses
  // several nodes.
  function isMultiTree(target) {
    var owner = treeOwner(target);
    return !(owner && owner.classList.contains("single-tree"));
  }

  // The root folder only holds the tree: its children are shown.
  function treeRoots(parsed) {
    if (Array.isArray(parsed)) return parsed;
    if (parsed && parsed.isFolder && !parsed.key && Array.isArray(parsed.children)) return parsed.children;
    return [parsed];
  }

  function treeBoxes(target) {
    return Array.prototype.slice.call(target.querySelectorAll("input.vqtree-check"));
  }

  function showTreeSelection(target) {
    var selected = {};
    (target.vqSelection || []).forEach(function (key) { selected[key] = true; });
    treeBoxes(target).forEach(function (box) { box.checked = selected[box.value] === true; });
  }

  // The selection after the user's change: the keys checked now, and those
  // of the old selection the tree does not show (kept, not dropped).
  function treeSelection(target) {
    var shown = {};
    var keys = [];
    treeBoxes(target).forEach(function (box) {
      shown[box.value] = true;
      if (box.checked) keys.push(box.value);
    });
    (target.vqSelection || []).forEach(function (key) {
      if (!shown[key] && keys.indexOf(key) < 0) keys.push(key);
    });
    return keys;
  }

  // A multi-select tree sends its whole selection to its widget's path.
  function sendTreeSelection(tree) {
    var owner = treeOwner(tree);
    var bound = owner ? owner.getAttribute("data-vqpath") : null;
    if (!bound) {
      console.warn("vqtrees: tree '" + tree.id + "' has no bound widget");
      return;
    }
    var keys = treeSelection(tree);
    tree.vqSelection = keys;
    transport.set(bound.split(",")[0], "string", keys.join(","), owner.id);
  }

  function setAllInTree(treeId, checked) {
    var tree = document.getElementById(treeId);
    if (!tree) return;
    treeBoxes(tree).forEach(function (box) { box.checked = checked; });
    sendTreeSelection(tree);
  }

  function onTreeChange(event) {
    var field = event.target;
    if (!field || !field.classList || !field.classList.contains("vqtree-check")) return;
    var tree = field.closest("[data-vqparent]");
    if (tree && isMultiTree(tree)) sendTreeSelection(tree);
  }

  // A picker's label and button open its node dialog (not while read-only);
  // a node chosen there goes to its widget as a command and closes it.
  function nodeDialogOf(element) {
    var widget = element.closest(".single-tree");
    return widget ? widget.querySelector(".node-dialog") : null;
  }

  function onTreeClick(event) {
    var target = event.target;
    if (!target || !target.closest) return;
    var opener = target.closest(".nodedialog-open");
    if (opener) {
      var dialog = nodeDialogOf(opener);
      if (dialog && !opener.hasAttribute("readonly")) {
        dialog.style.display = dialog.style.display === "none" ? "" : "none";
      }
      return;
    }
    var item = target.closest("li[data-key]");
    var tree = item ? item.closest("[data-vqparent]") : null;
    if (!tree || isMultiTree(tree)) return;
    var owner = treeOwner(tree);
    if (!owner) return;
    transport.send(transport.command("command", [["id", owner.id], ["format", "select"],
                                                 ["data", item.getAttribute("data-key")]]));
    var shown = nodeDialogOf(tree);
    if (shown) shown.style.display = "none";
  }

  replies.extend({
    tree: function (target, data) {
      // A plot's signal groups come as a tree too, with a widget of their own.
      if (groups.holds(target)) {
        groups.show(target, data);
        return;
      }
      target.replaceChildren(treeItems(treeRoots(JSON.parse(data.textContent)), isMultiTree(target), []));
      showTreeSelection(target);
    },
    // The selected keys of a multi-select tree, separated by commas.
    treeselection: function (target, data) {
      target.vqSelection = String(data.textContent).split(",").filter(function (key) { return key !== ""; });
      showTreeSelection(target);
    },
    // The node a picker shows as chosen.
    treeactivate: function (target, data) {
      var key = data.textContent;
      Array.prototype.forEach.call(target.querySelectorAll("li[data-key]"), function (item) {
        item.classList.toggle("active", item.getAttribute("data-key") === key);
      });
    }
  });

  document.addEventListener("change", onTreeChange, true);
  document.addEventListener("click", onTreeClick);

  // The "All" and "None" buttons of a multi-select tree call these.
  return {
    selectAll: function (treeId) { setAllInTree(treeId, true); },
    deselectAll: function (treeId) { setAllInTree(treeId, false); }
  };
});
