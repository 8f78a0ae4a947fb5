// Where the keyboard goes on once the session shows what was asked: the
// first view's tab after a start, the new view's tab after a "+" pick, the
// new row's "+" after "Add Row", the row's selected tab after a tab's close
// (its "+" when none is left). The session writes the tabs later than the
// click: the focus waits for them, unless the user has gone on elsewhere
// meanwhile. The page's shell looks again whenever the session adds or
// takes away elements of the page.
vq.define("focus", [], function () {
  "use strict";

  function byId(id) { return document.getElementById(id); }

  var pendingFocus = null;

  function whenShown(target) {
    target.until = Date.now() + 30000;
    pendingFocus = target;
  }

  // The tab being closed keeps the focus until the session takes it away.
  function userElsewhere(target) {
    var active = document.activeElement;
    return active && active !== document.body && active !== target.from &&
      !active.closest("#vqsessionbox, #vqviewmenu, .tabaddrow");
  }

  function firstTab() {
    return document.querySelector("ul.tab > li.tabselect.selected") || document.querySelector("ul.tab > li.tabselect");
  }

  function applyPending() {
    var target = pendingFocus;
    if (!target) return;
    if (Date.now() > target.until || userElsewhere(target)) {
      pendingFocus = null;
      return;
    }
    if (target.rows) {
      // "Add Row": the new row's "+" once its strip is there.
      var added = Array.prototype.filter.call(document.querySelectorAll("ul.tab[id$=\"tw\"]"), function (strip) {
        var control = strip.nextElementSibling;
        return target.rows.indexOf(strip.id) < 0 && control !== null && control.getAttribute("data-vqstrip") === strip.id;
      });
      if (!added.length) return;
      pendingFocus = null;
      added[added.length - 1].nextElementSibling.querySelector("button.vq-addview").focus();
      return;
    }
    var tab = null;
    if (target.closed) {
      if (byId(target.closed)) return;
      var row = byId(target.strip);
      tab = row ? row.querySelector("li.tabselect.selected") || row.querySelector("li.tabselect") : null;
      if (!tab && row && row.nextElementSibling) tab = row.nextElementSibling.querySelector("button.vq-addview");
      if (!tab) tab = firstTab();
    } else if (target.strip === null) {
      tab = firstTab();
    } else {
      var strip = byId(target.strip);
      if (strip && strip.querySelectorAll("li.tabselect").length > target.count) {
        tab = strip.querySelector("li.tabselect.selected");
      }
    }
    if (!tab) return;
    pendingFocus = null;
    tab.focus();
  }

  return { whenShown: whenShown, applyPending: applyPending };
});
