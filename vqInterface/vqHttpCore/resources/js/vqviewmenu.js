// The "+" menu of each row's strip, which adds a view to that row: the
// control beside each strip (the session rewrites whole rows, so each
// strip gets it again), the menu's place on the page and its keys. The
// page's shell wires it.
vq.define("viewMenu", ["transport", "layout", "focus"], function (transport, layout, focus) {
  "use strict";

  var global = window;

  var XHTML = "http://www.w3.org/1999/xhtml";
  var menuRow = "";
  var menuOpener = null;

  function byId(id) { return document.getElementById(id); }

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
      layout.equipTabs(strip);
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
    focus.whenShown({ strip: strip.id, count: count });
    transport.send(transport.command("command", [["id", menuRow], ["format", "tabadd"],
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

  // A click outside the menu closes it; true where the click was the menu's.
  function onClick(target) {
    var adder = target.closest("button.vq-addview");
    if (adder) {
      if (menuOpener === adder) closeMenu(true); else openMenu(adder);
      return true;
    }
    var item = target.closest("#vqviewmenu [role=menuitem]");
    if (item) {
      chooseView(item);
      return true;
    }
    if (!target.closest("#vqviewmenu")) closeMenu(false);
    return false;
  }

  function onKeyDown(event) {
    var list = menu();
    if (list && !list.hidden && list.contains(document.activeElement)) onMenuKey(event);
  }

  return {
    equipStrips: equipStrips, hasViewControl: hasViewControl, onClick: onClick, onKeyDown: onKeyDown
  };
});
