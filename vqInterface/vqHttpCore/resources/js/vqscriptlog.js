// The API command log page: a click on a line or on its number marks both,
// and the page opens at the last line.
(function () {
  "use strict";

  function lines() {
    return {
      numbers: document.querySelectorAll(".line-num"),
      code: document.querySelectorAll(".line-code"),
    };
  }

  function mark(index) {
    var all = lines();
    for (var k = 0; k < all.numbers.length; k++) {
      all.numbers[k].classList.toggle("selected", k === index);
      if (all.code[k]) all.code[k].classList.toggle("selected", k === index);
    }
  }

  function bind() {
    var all = lines();
    [all.numbers, all.code].forEach(function (list) {
      for (var k = 0; k < list.length; k++) list[k].addEventListener("click", mark.bind(null, k));
    });
    if (all.code.length) all.code[all.code.length - 1].scrollIntoView(false);
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", bind);
  } else {
    bind();
  }
})();
