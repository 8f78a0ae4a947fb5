// The page scripts' one global, `vq`: each script registers what it
// exports under its name, with the names of the scripts it uses, and gets
// their exports in that order. A script may use only scripts the page loads
// before it, so index.html's order is the order of use, and a script used
// before it is loaded fails the page at once instead of at its first call.
// The page markup's handlers reach the scripts the same way
// (onclick="vq.transport.set(...)").
(function (global) {
  "use strict";

  var vq = {};

  function define(name, uses, make) {
    if (Object.prototype.hasOwnProperty.call(vq, name)) {
      throw new Error("vqmodules: the page script '" + name + "' is loaded twice");
    }
    var parts = uses.map(function (used) {
      if (!Object.prototype.hasOwnProperty.call(vq, used) || used === "define") {
        throw new Error("vqmodules: the page script '" + name + "' uses '" + used + "', which the page does not load before it");
      }
      return vq[used];
    });
    vq[name] = make.apply(null, parts);
  }

  Object.defineProperty(vq, "define", { value: define });
  global.vq = vq;
})(window);
