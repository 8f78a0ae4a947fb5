// The plots in the page: turns pointer, wheel, touch and gesture input on
// the plot fragments into the commands of the browser session, and runs the
// plot buttons. The fragments call vq.plot.svgEvent, vq.plot.navBtn.handle
// (an axis's overview strip), .push, .pushjs and .multi from their event
// attributes; wheel turns and the drag-out of saved files are taken here at
// the document. Plain DOM.
//
// Commands are query texts ("?action=pan&path=p1&..."); the transport sends
// them with the next poll and holds the access token.
//
// A drag on the plot area reports the pixels moved since the last report; a
// drag on an element of class livepan (a marker handle) the pixels moved
// since the drag began, as the marker measures from its level at the start.
// A marker's level line is drawn by the session only once its drag ends:
// until then the page moves the elements its handle names (data-panhandler)
// across the line, so that the line stays under the pointer, and keeps it
// where the drag left it until the session draws it from the level it took.
// Shift or Ctrl held at the start of a drag draws a zoom rectangle instead.
// The wheel zooms the horizontal axis, with Shift the vertical one; a pinch
// (two fingers, a touchpad with Ctrl and wheel, or gesture events) zooms
// horizontally.
vq.define("plot", ["transport"], function (transport) {
  "use strict";

  var SVG = "http://www.w3.org/2000/svg";
  var XLINK = "http://www.w3.org/1999/xlink";
  var XHTML = "http://www.w3.org/1999/xhtml";
  // The namespace of vq:image on the multi-state buttons' icons.
  var VQ = "urn:norvex:vq";

  var drag = null;
  var pinch = null;

  // ---- Commands

  function encode(value) {
    return transport.encodeValue(value);
  }

  // `fields`: [key, value] pairs; a number that is not finite refuses the
  // whole command (nothing is sent).
  function command(fields) {
    var parts = [];
    for (var i = 0; i < fields.length; ++i) {
      var value = fields[i][1];
      if (typeof value === "number" && !isFinite(value)) {
        console.warn("vqplot: " + fields[0][1] + " refused: " + fields[i][0] + " is " + value);
        return null;
      }
      parts.push(fields[i][0] + "=" + encode(value));
    }
    return "?" + parts.join("&");
  }

  function send(fields) {
    var text = command(fields);
    if (text === null) return false;
    transport.send(text);
    return true;
  }

  function token() {
    return String(transport.state().token);
  }

  // ---- Geometry

  function handlerElement(evt) {
    return evt.currentTarget && evt.currentTarget.getAttribute ? evt.currentTarget : evt.target;
  }

  function ownerOf(element) {
    var owner = element.closest ? element.closest("[data-eventhandler]") : null;
    return owner ? owner.getAttribute("data-eventhandler") : "";
  }

  // A client position in the coordinates of the plot's own SVG.
  function screenToPlot(element) {
    var svg = element.ownerSVGElement || element;
    var matrix = svg.getScreenCTM ? svg.getScreenCTM() : null;
    return matrix ? matrix.inverse() : null;
  }

  function plotPoint(element, clientX, clientY, inverse) {
    var matrix = inverse || screenToPlot(element);
    if (!matrix) return { x: clientX, y: clientY };
    var point = new DOMPoint(clientX, clientY).matrixTransform(matrix);
    return { x: point.x, y: point.y };
  }

  // ---- Drags

  // The axis a dragged level line moves along: "y" for a horizontal line,
  // "x" for an upright one; "" for any other handle, which the session draws
  // anew as it moves.
  function acrossLine(element) {
    if (element.localName !== "line" || !element.classList.contains("livepan")) return "";
    var attribute = function (name) { return element.getAttribute(name); };
    if (attribute("y1") === attribute("y2") && attribute("x1") !== attribute("x2")) return "y";
    if (attribute("x1") === attribute("x2") && attribute("y1") !== attribute("y2")) return "x";
    return "";
  }

  function followers(element) {
    return (element.getAttribute("data-panhandler") || "").split(",").filter(function (id) {
      return id !== "" && id.charAt(0) !== "!";
    });
  }

  // The id the session knows a dragged element by: its own, else the first
  // element its pan moves (an overview strip's drag box moves its group).
  function dragId(element) {
    return element.id || followers(element)[0] || "";
  }

  // The shift the page gave a follower across the line ("x" or "y"): 0
  // on the session's own drawing.
  function shiftOf(element, across) {
    var found = /translate\(\s*(-?[0-9.]+)(?:[\s,]+(-?[0-9.]+))?/.exec(element.getAttribute("transform") || "");
    if (!found) return 0;
    return Number(across === "y" ? found[2] || 0 : found[1]);
  }

  // A level line dragged: where it stands (`at`, in its own drawing's
  // pixels across the line, as the session would draw it there) and the
  // elements that move with it.
  function levelOf(element, across) {
    var id = followers(element)[0];
    var follower = id ? document.getElementById(id) : null;
    return {
      line: element.id,
      across: across,
      followers: followers(element),
      at: Number(element.getAttribute(across + "1")) + (follower ? shiftOf(follower, across) : 0),
    };
  }

  // Moves the followers so that the line, as drawn now, stands at `at`.
  // Looked up each time: a reply may have brought a drawing meanwhile.
  function showLevel(level) {
    var line = document.getElementById(level.line);
    if (!line) return;
    var shift = Math.round(level.at - Number(line.getAttribute(level.across + "1")));
    var transform = level.across === "y" ? "translate(0," + shift + ")" : "translate(" + shift + ",0)";
    level.followers.forEach(function (id) {
      var follower = document.getElementById(id);
      if (follower) follower.setAttribute("transform", transform);
    });
  }

  function beginDrag(element, clientX, clientY, rectangle) {
    // A reply may replace the plot while the drag goes on: the element then
    // leaves the page, and the transform taken now still holds.
    var inverse = screenToPlot(element);
    var start = plotPoint(element, clientX, clientY, inverse);
    var across = element.id ? acrossLine(element) : "";
    var level = across ? levelOf(element, across) : null;
    drag = {
      element: element,
      inverse: inverse,
      owner: ownerOf(element),
      id: dragId(element),
      cumulative: element.classList.contains("livepan"),
      rectangle: rectangle && !element.classList.contains("livepan"),
      across: across,
      // Where the line stood at the press, and where it stands now.
      from: level ? level.at : 0,
      level: level,
      start: start,
      sent: { x: 0, y: 0 },
      moved: false,
      time: Date.now(),
      velocity: 0,
      box: null,
    };
  }

  function sendPan(live, point) {
    var total = { x: Math.round(point.x - drag.start.x), y: Math.round(point.y - drag.start.y) };
    var dx = drag.cumulative ? total.x : total.x - drag.sent.x;
    var dy = drag.cumulative ? total.y : total.y - drag.sent.y;
    if (live && dx === 0 && dy === 0) return;
    var text = command([["action", "pan"], ["path", drag.owner], ["id", drag.id], ["x", dx], ["y", dy],
                        ["live", live ? 1 : 0], ["velocity", Math.round(drag.velocity * 10) / 10]]);
    if (text === null) return;
    // A reply to a poll that left before this pan was built at the level
    // from before it: the line stays where the pointer put it until the
    // reply to the poll carrying the pan, drawn from the level the session
    // took. Held before the pan is queued: a poll that is due leaves with
    // it at once, and the hold belongs to that poll.
    if (drag.level) transport.hold(drag.id, showLevel.bind(null, drag.level));
    transport.send(text);
    drag.sent = total;
  }

  function moveFollowers(point) {
    drag.level.at = drag.from + Math.round(drag.across === "y" ? point.y - drag.start.y : point.x - drag.start.x);
    showLevel(drag.level);
  }

  function showBox(point) {
    var svg = drag.element.ownerSVGElement;
    if (!svg) return;
    if (!drag.box) {
      drag.box = document.createElementNS(SVG, "rect");
      drag.box.setAttribute("id", "zoomRect");
      drag.box.style.pointerEvents = "none";
      svg.appendChild(drag.box);
    }
    drag.box.setAttribute("x", String(Math.min(point.x, drag.start.x)));
    drag.box.setAttribute("y", String(Math.min(point.y, drag.start.y)));
    drag.box.setAttribute("width", String(Math.abs(point.x - drag.start.x)));
    drag.box.setAttribute("height", String(Math.abs(point.y - drag.start.y)));
  }

  function moveDrag(clientX, clientY) {
    var point = plotPoint(drag.element, clientX, clientY, drag.inverse);
    if (!isFinite(point.x) || !isFinite(point.y)) return;
    var now = Date.now();
    var distance = Math.hypot(point.x - drag.start.x - drag.sent.x, point.y - drag.start.y - drag.sent.y);
    drag.velocity = now > drag.time ? (distance * 1000) / (now - drag.time) : drag.velocity;
    drag.time = now;
    drag.moved = true;
    if (drag.across) moveFollowers(point);
    if (drag.rectangle) showBox(point); else sendPan(true, point);
  }

  function endDrag(clientX, clientY) {
    var current = drag;
    var point = plotPoint(current.element, clientX, clientY, current.inverse);
    if (!isFinite(point.x) || !isFinite(point.y)) point = current.start;
    // A release away from the last move (one that came with it in one
    // frame, or a quick hand's only move) ends the drag there.
    if (Math.round(point.x - current.start.x) !== current.sent.x ||
        Math.round(point.y - current.start.y) !== current.sent.y) {
      current.moved = true;
    }
    if (current.across && current.moved) moveFollowers(point);
    if (current.box) current.box.remove();
    if (current.moved && current.rectangle) {
      var left = Math.round(Math.min(point.x, current.start.x));
      var top = Math.round(Math.min(point.y, current.start.y));
      var width = Math.round(Math.abs(point.x - current.start.x));
      var height = Math.round(Math.abs(point.y - current.start.y));
      if (width > 1) send(selectFields(current.owner, "zoomrectx", left, width));
      if (height > 1) send(selectFields(current.owner, "zoomrecty", top, height));
    } else if (current.moved) {
      sendPan(false, point);
    }
    drag = null;
  }

  function selectFields(owner, action, a, b) {
    return [["action", "select"], ["path", owner], ["data", action], ["x", a], ["y", b]];
  }

  // ---- Pinch

  function touchDistance(touches) {
    return Math.hypot(touches[0].clientX - touches[1].clientX, touches[0].clientY - touches[1].clientY);
  }

  // A zoom by `scale` since the last report; 1 reports nothing.
  function sendGesture(owner, scale) {
    if (!(scale > 0) || scale === 1) return;
    send([["action", "gesture"], ["path", owner], ["scale", Math.round(scale * 1e6) / 1e6], ["rotation", 0]]);
  }

  // ---- The fragments' entry point

  function svgEvent(evt) {
    var element = handlerElement(evt);
    if (!element) return;
    evt.vqHandled = true;
    switch (evt.type) {
      case "mousedown":
        if (evt.button !== undefined && evt.button !== 0) return;
        if (evt.preventDefault) evt.preventDefault();
        beginDrag(element, evt.clientX, evt.clientY, evt.shiftKey || evt.ctrlKey);
        return;
      case "mousemove":
        if (drag) moveDrag(evt.clientX, evt.clientY);
        return;
      case "mouseup":
        if (drag) endDrag(evt.clientX, evt.clientY);
        return;
      case "mouseout":
        // The document keeps following the drag outside the element.
        return;
      case "dblclick":
        send(selectFields(ownerOf(element), "doubleclick", 0, 0));
        return;
      case "touchstart":
        if (evt.preventDefault) evt.preventDefault();
        if (evt.touches.length >= 2) {
          drag = null;
          pinch = { owner: ownerOf(element), distance: touchDistance(evt.touches) };
        } else if (evt.touches.length === 1) {
          beginDrag(element, evt.touches[0].clientX, evt.touches[0].clientY, false);
        }
        return;
      case "touchmove":
        if (evt.preventDefault) evt.preventDefault();
        if (pinch && evt.touches.length >= 2) {
          var distance = touchDistance(evt.touches);
          if (pinch.distance > 0) sendGesture(pinch.owner, distance / pinch.distance);
          pinch.distance = distance;
        } else if (drag && evt.touches.length === 1) {
          moveDrag(evt.touches[0].clientX, evt.touches[0].clientY);
        }
        return;
      case "touchend":
        if (evt.touches.length < 2) pinch = null;
        if (drag && evt.changedTouches && evt.changedTouches.length) {
          endDrag(evt.changedTouches[0].clientX, evt.changedTouches[0].clientY);
        }
        return;
      case "gesturestart":
        pinch = { owner: ownerOf(element), scale: 1 };
        return;
      case "gesturechange":
        if (pinch && pinch.scale > 0 && evt.scale > 0) {
          sendGesture(pinch.owner, evt.scale / pinch.scale);
          pinch.scale = evt.scale;
        }
        return;
      case "gestureend":
        pinch = null;
        return;
    }
  }

  // Moves and releases outside the element that began the drag.
  document.addEventListener("mousemove", function (evt) {
    if (drag && !evt.vqHandled) moveDrag(evt.clientX, evt.clientY);
  });
  document.addEventListener("mouseup", function (evt) {
    if (drag && !evt.vqHandled) endDrag(evt.clientX, evt.clientY);
  });

  // One notch (100 pixels) is an amount of 2: 2^(2/10) per notch.
  var PIXELS_PER_LINE = 33;
  document.addEventListener("wheel", function (evt) {
    var area = evt.target && evt.target.closest ? evt.target.closest(".svg-zoom[data-eventhandler]") : null;
    if (!area) return;
    evt.preventDefault();
    // Some systems turn a Shift wheel into a sideways one.
    var delta = evt.deltaY || (evt.shiftKey ? evt.deltaX : 0);
    var pixels = delta * (evt.deltaMode === 1 ? PIXELS_PER_LINE : evt.deltaMode === 2 ? 800 : 1);
    if (!pixels) return;
    var owner = area.getAttribute("data-eventhandler");
    if (evt.ctrlKey) {
      sendGesture(owner, Math.exp(-pixels / 100));
      return;
    }
    var amount = Math.max(-20, Math.min(20, Math.round((-pixels / 50) * 100) / 100));
    var point = plotPoint(area, evt.clientX, evt.clientY);
    if (evt.shiftKey) {
      send([["action", "mousewheelv"], ["id", owner], ["data", amount], ["y", Math.round(point.y)]]);
    } else {
      send([["action", "mousewheelh"], ["id", owner], ["data", amount], ["x", Math.round(point.x)]]);
    }
  }, { passive: false });

  // ---- Buttons

  // Touch starts only prepare; the end of a touch acts and keeps the
  // browser from sending a click after it.
  function acts(evt) {
    if (evt.type === "touchstart") {
      if (evt.preventDefault) evt.preventDefault();
      return false;
    }
    if (evt.type === "touchend" && evt.preventDefault) evt.preventDefault();
    return evt.type === "click" || evt.type === "touchend";
  }

  function setCommand(path, value) {
    return send([["action", "set"], ["path", path], ["format", "int"], ["data", value]]);
  }

  function timestamp() {
    var d = new Date();
    var two = function (n) { return ("0" + n).slice(-2); };
    return d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + "_" + two(d.getHours()) +
           two(d.getMinutes()) + two(d.getSeconds());
  }

  // The drag-out descriptor and download addresses carry these words; the
  // time stamp keeps a separator from the name before it.
  function fillPlaceholders(text) {
    return String(text).split("_vqBaseURL_").join(location.origin)
      .split("_vqSessionId_").join(encodeURIComponent(token()))
      .split("_vqTimestamp_").join("_" + timestamp());
  }

  function download(plotId, action) {
    var link = document.createElementNS(XHTML, "a");
    link.setAttribute("href", fillPlaceholders("_vqBaseURL_/download?action=" + encodeURIComponent(action) + "&id=" +
                                               encodeURIComponent(plotId) + "&vqSessionId=_vqSessionId_"));
    link.setAttribute("download", "");
    link.style.display = "none";
    document.body.appendChild(link);
    link.click();
    link.remove();
  }

  document.addEventListener("dragstart", function (evt) {
    var image = evt.target;
    if (!image || !image.classList || !image.classList.contains("dragout") || !evt.dataTransfer) return;
    evt.dataTransfer.setData("DownloadURL", fillPlaceholders(image.getAttribute("data-downloadurl")));
  });

  function menuOf(toggle) {
    return toggle.parentNode ? toggle.parentNode.querySelector("g.dropdown-menu-cont") : null;
  }

  function closeMenus(except) {
    var open = document.querySelectorAll("g.dropdown-menu-cont:not([display=\"none\"])");
    for (var i = 0; i < open.length; ++i) if (open[i] !== except) open[i].setAttribute("display", "none");
  }

  document.addEventListener("click", function (evt) {
    if (!evt.target || !evt.target.closest || !evt.target.closest("g.plotbtns")) closeMenus(null);
  });

  // The tiles of a numerical figure: a click selects a tile (with Ctrl,
  // Cmd or Shift it joins or leaves the selection), its close button closes
  // it; both go to the paths that the list item and the button name, with
  // the tile's number.
  document.addEventListener("click", function (evt) {
    var target = evt.target;
    var item = target && target.closest ? target.closest("li.numplot") : null;
    if (!item) return;
    var number = item.getAttribute("data-linked");
    var close = target.closest(".close-btn-bg");
    if (close && close.getAttribute("data-vqpath")) {
      setCommand(close.getAttribute("data-vqpath"), Number(number));
      return;
    }
    var adding = evt.ctrlKey || evt.metaKey || evt.shiftKey;
    var chosen = [];
    var items = item.parentNode.querySelectorAll("li.numplot");
    for (var i = 0; i < items.length; ++i) {
      var selected = items[i] === item ? !(adding && items[i].classList.contains("sel"))
                                       : adding && items[i].classList.contains("sel");
      items[i].classList.toggle("sel", selected);
      if (selected) chosen.push(items[i].getAttribute("data-linked"));
    }
    send([["action", "set"], ["path", item.getAttribute("data-vqpath")], ["format", "string"],
          ["data", chosen.join(",")]]);
  });

  // A tile dragged onto another takes its place; the new order of the tile
  // numbers goes to the path the list names.
  var draggedTile = null;
  document.addEventListener("mousedown", function (evt) {
    var item = evt.target && evt.target.closest ? evt.target.closest("li.numplot") : null;
    if (item) item.setAttribute("draggable", "true");
  });
  document.addEventListener("dragstart", function (evt) {
    var item = evt.target && evt.target.closest ? evt.target.closest("li.numplot") : null;
    draggedTile = item;
    if (item && evt.dataTransfer) evt.dataTransfer.setData("text/plain", item.getAttribute("data-linked"));
  });
  document.addEventListener("dragover", function (evt) {
    if (draggedTile && evt.target.closest && evt.target.closest("li.numplot")) evt.preventDefault();
  });
  document.addEventListener("drop", function (evt) {
    var onto = evt.target && evt.target.closest ? evt.target.closest("li.numplot") : null;
    var moved = draggedTile;
    draggedTile = null;
    if (!moved || !onto || moved === onto || moved.parentNode !== onto.parentNode) return;
    evt.preventDefault();
    var list = moved.parentNode;
    var order = [];
    var items = list.querySelectorAll("li.numplot");
    for (var i = 0; i < items.length; ++i) {
      if (items[i] === moved) continue;
      if (items[i] === onto) order.push(moved.getAttribute("data-linked"));
      order.push(items[i].getAttribute("data-linked"));
    }
    send([["action", "set"], ["path", list.getAttribute("data-vqpath")], ["format", "string"],
          ["data", order.join(",")]]);
  });

  // Where a click or the end of a touch fell, in the plot's pixels.
  function pressPoint(evt) {
    var at = evt.type === "touchend" && evt.changedTouches && evt.changedTouches.length ? evt.changedTouches[0] : evt;
    return plotPoint(handlerElement(evt), at.clientX, at.clientY);
  }

  var navBtn = {
    // An axis's overview strip: the plot moves its visible window to the
    // point pressed ("absolutex" takes its column, "absolutey" its row).
    handle: function (evt, plotId, action) {
      if (!acts(evt)) return;
      var point = pressPoint(evt);
      send(selectFields(plotId, action, Math.round(point.x), Math.round(point.y)));
    },
    push: {
      handle: function (evt, id, path) {
        if (acts(evt)) setCommand(path, 1);
      },
    },
    pushjs: {
      handle: function (evt, plotId, action) {
        if (acts(evt)) download(plotId, action);
      },
    },
    multi: {
      handle: function (evt) {
        if (!acts(evt)) return;
        var menu = menuOf(handlerElement(evt));
        if (!menu) return;
        var opening = menu.getAttribute("display") === "none";
        closeMenus(menu);
        menu.setAttribute("display", opening ? "inline" : "none");
      },
      onMenuClick: function (evt, id, path, value) {
        var menu = handlerElement(evt).closest("g.dropdown-menu-cont");
        if (menu) menu.setAttribute("display", "none");
        if (typeof value !== "number" || !isFinite(value)) return;
        if (!setCommand(path, value)) return;
        // Shown at once; the session's reply confirms it.
        var group = menu ? menu.parentNode : null;
        var icon = group ? group.querySelector("image.navbtn-image") : null;
        var template = icon ? icon.getAttributeNS(VQ, "image") || icon.getAttribute("vq:image") : null;
        if (template) icon.setAttributeNS(XLINK, "xlink:href", template.replace("$sel$", String(value + 1)));
      },
    },
  };

  // A plot button with the focus is pressed with Enter or the space bar, as
  // a click presses it.
  document.addEventListener("keydown", function (evt) {
    var target = evt.target;
    if (evt.key !== "Enter" && evt.key !== " ") return;
    if (!target || !target.classList || !target.classList.contains("navbtn") || target.localName !== "rect") return;
    evt.preventDefault();
    target.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, view: window }));
  });

  // A plot's buttons are one stop of the Tab key, as a toolbar is: Tab and
  // Shift+Tab pass the plot at once, the arrow keys, Home and End move
  // among its buttons.
  var TABBABLE = "a[href], button, input, select, textarea, [tabindex]";

  function isPlotButton(element) {
    return element && element.localName === "rect" && element.getAttribute &&
      element.getAttribute("role") === "button" && element.closest && element.closest("svg") !== null;
  }

  function plotButtons(button) {
    var svg = button.closest("svg");
    while (svg.parentNode && svg.parentNode.closest && svg.parentNode.closest("svg")) svg = svg.parentNode.closest("svg");
    return Array.prototype.filter.call(svg.querySelectorAll("rect[role=button]"), function (e) {
      return e.getClientRects().length > 0;
    });
  }

  function tabbable() {
    return Array.prototype.filter.call(document.querySelectorAll(TABBABLE), function (e) {
      if (e.disabled || e.getAttribute("tabindex") === "-1" || e.getClientRects().length === 0) return false;
      if (e.localName === "input" && e.type === "hidden") return false;
      return !e.closest("[hidden], [inert]") && !(e.closest("dialog") && !e.closest("dialog").open);
    });
  }

  document.addEventListener("keydown", function (evt) {
    var target = evt.target;
    if (!isPlotButton(target) || evt.altKey || evt.ctrlKey || evt.metaKey) return;
    var buttons = plotButtons(target);
    var at = buttons.indexOf(target);
    if (at < 0 || buttons.length === 0) return;
    var next = null;
    if (evt.key === "ArrowRight" || evt.key === "ArrowDown") next = buttons[(at + 1) % buttons.length];
    else if (evt.key === "ArrowLeft" || evt.key === "ArrowUp") next = buttons[(at + buttons.length - 1) % buttons.length];
    else if (evt.key === "Home") next = buttons[0];
    else if (evt.key === "End") next = buttons[buttons.length - 1];
    else if (evt.key === "Tab") {
      var all = tabbable();
      var edge = all.indexOf(evt.shiftKey ? buttons[0] : buttons[buttons.length - 1]);
      if (edge < 0) return;
      next = all[edge + (evt.shiftKey ? -1 : 1)] || null;
      if (!next) return;
    } else {
      return;
    }
    evt.preventDefault();
    next.focus();
  });

  return {
    svgEvent: svgEvent,
    navBtn: navBtn,
    fillPlaceholders: fillPlaceholders,
    command: command
  };
});
