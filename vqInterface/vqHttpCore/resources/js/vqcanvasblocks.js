// Paints the binary blocks of a reply: the run-length packed pixels of a
// canvas, or the server's error block. Plain DOM.
vq.define("canvasblocks", [], function () {
  "use strict";

  // The pixels of a canvas block: width and height (32-bit little-endian),
  // then the pixels column by column, each column's top row first, as
  // run-length packets: n (1..255) and one RGBA word for n equal pixels, or
  // 0, m and m + 1 words given one by one. Null unless the packets give
  // exactly width × height pixels, or when the size is not the expected
  // one (checked before anything is allocated).
  // Whether a Uint32Array word holds its bytes lowest first: the RGBA bytes
  // of a pixel are then stored as one word in that order.
  var LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

  function wordAt(bytes, at) {
    return LITTLE_ENDIAN
      ? (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24)) >>> 0
      : ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;
  }

  // The stretches of one column's equal pixels, by the row each one starts
  // in: `first[y]` is where the latest stretch starting in row y is kept in
  // `links`, as three numbers side by side, read together by the walk down
  // the rows: where the one before it in that row is kept (-1: none), its
  // column, and its colour as a signed word. Kept from block to block,
  // grown when a block needs more.
  var stretches = { first: new Int32Array(0), links: new Int32Array(0) };

  function stretchesFor(height, capacity) {
    var s = stretches;
    if (s.first.length < height) s.first = new Int32Array(height);
    if (s.links.length < 3 * capacity) s.links = new Int32Array(3 * capacity);
    s.first.fill(-1, 0, height);
    return s;
  }

  // `into`, when given, is the array of count × 4 bytes the pixels are
  // written to (a canvas's own, kept from block to block); it is left as it
  // was where null is returned.
  function decodeCanvasPixels(bytes, expectedWidth, expectedHeight, into) {
    if (bytes.length < 8) return null;
    var view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    var width = view.getUint32(0, true), height = view.getUint32(4, true);
    if (width !== expectedWidth || height !== expectedHeight) return null;
    var count = width * height;
    if (count === 0) return null;
    // A scope picture is hundreds of thousands of pixels, 30 times a second,
    // and the packets run down the columns while the image is stored row by
    // row: a pixel stored at a time down a column would touch a new line of
    // memory each. So the packets are read into stretches first, filed by
    // the row they start in; then the image is filled row after row from
    // the row above, which it differs from only where a stretch starts. A
    // stretch ends its packet (a run is 5 bytes, a literal pixel 4) or its
    // column: no more of them than pixels, nor than the columns and a
    // quarter of the block's bytes.
    var s = stretchesFor(height, Math.min(count, width + Math.ceil(bytes.length / 4)));
    var first = s.first, links = s.links;
    var p = 0, at = 8, y = 0, x = 0, k = 0, end = bytes.length, value;
    while (at < end) {
      var n = bytes[at];
      if (n > 0) {
        if (at + 5 > end || p + n > count) return null;
        value = wordAt(bytes, at + 1) | 0;
        p += n;
        links[k] = first[y];
        links[k + 1] = x;
        links[k + 2] = value;
        first[y] = k;
        k += 3;
        // A run that goes on past its column starts a stretch in row 0 of
        // each column it goes on into.
        for (y += n; y >= height;) {
          y -= height;
          ++x;
          if (y === 0) break;
          links[k] = first[0];
          links[k + 1] = x;
          links[k + 2] = value;
          first[0] = k;
          k += 3;
        }
        at += 5;
      } else {
        if (at + 2 > end) return null;
        var m = bytes[at + 1] + 1;
        if (at + 2 + 4 * m > end || p + m > count) return null;
        p += m;
        for (var w = at + 2, last = at + 2 + 4 * m; w < last; w += 4) {
          links[k] = first[y];
          links[k + 1] = x;
          links[k + 2] = wordAt(bytes, w) | 0;
          first[y] = k;
          k += 3;
          if (++y === height) {
            y = 0;
            ++x;
          }
        }
        at = last;
      }
    }
    if (p !== count) return null;
    var rgba = into && into.length === count * 4 ? into : new Uint8ClampedArray(count * 4);
    var words = new Uint32Array(rgba.buffer, rgba.byteOffset, count);
    // Every column's first stretch starts in row 0: that row is whole from
    // its stretches alone.
    for (var r = 0, to = 0; r < height; ++r, to += width) {
      if (r > 0) words.copyWithin(to, to - width, to);
      for (var j = first[r]; j >= 0; j = links[j]) words[to + links[j + 1]] = links[j + 2];
    }
    return rgba;
  }

  // The image a canvas is painted from, kept with the canvas while its size
  // stays: a scope's 30 pictures a second allocate nothing.
  function canvasImage(canvas) {
    var kept = canvas.vqImage;
    if (kept && kept.width === canvas.width && kept.height === canvas.height) return kept;
    kept = new ImageData(new Uint8ClampedArray(canvas.width * canvas.height * 4), canvas.width, canvas.height);
    canvas.vqImage = kept;
    return kept;
  }

  // A canvas's drawing context, asked for once. A context the browser
  // gives back after losing it starts blank, and a stopped scope sends no
  // other picture: the last one painted is put back, unless the canvas has
  // since changed size (which blanks it as well, until its next block).
  function contextOf(canvas) {
    if (!canvas.vqContext) {
      canvas.vqContext = canvas.getContext("2d");
      canvas.addEventListener("contextrestored", function () {
        var shown = canvas.vqShown;
        if (shown && shown.width === canvas.width && shown.height === canvas.height) {
          canvas.vqContext.putImageData(shown, 0, 0);
        }
      });
    }
    return canvas.vqContext;
  }

  function paint(canvas, image) {
    contextOf(canvas).putImageData(image, 0, 0);
    canvas.vqShown = image;
  }

  // The texts of binary blocks (ids, error messages), read by one decoder
  // made when the first block comes.
  var blockTexts = null;
  function blockText(bytes) {
    if (!blockTexts) blockTexts = new TextDecoder();
    return blockTexts.decode(bytes);
  }

  // A binary block: kind 1 carries the id of a canvas, a zero byte and the
  // canvas's pixels (decodeCanvasPixels); they are painted only into a canvas
  // element of that id and of exactly its size. Kind 2 is the server's error
  // block, which goes to `onError` (kind, status, text).
  function applyBinary(buffer, onError) {
    var bytes = new Uint8Array(buffer);
    if (bytes[0] === 2) {
      var status = bytes[1] | (bytes[2] << 8);
      var end = bytes.indexOf(0, 3);
      var message = blockText(bytes.subarray(3, end < 0 ? bytes.length : end));
      if (onError) onError(2, status, message);
      return;
    }
    if (bytes[0] !== 1) {
      console.warn("vqreplies: binary block of unknown kind " + bytes[0]);
      return;
    }
    var zero = bytes.indexOf(0, 1);
    if (zero < 0) {
      console.warn("vqreplies: binary block without its id");
      return;
    }
    var id = blockText(bytes.subarray(1, zero));
    var canvas = document.getElementById(id);
    if (!canvas || canvas.localName !== "canvas" || !canvas.getContext) {
      console.warn("vqreplies: binary block for '" + id + "' finds no canvas");
      return;
    }
    var pixels = bytes.subarray(zero + 1);
    var image = canvas.width > 0 && canvas.height > 0 ? canvasImage(canvas) : null;
    var rgba = image ? decodeCanvasPixels(pixels, canvas.width, canvas.height, image.data) : null;
    if (rgba) {
      paint(canvas, image);
      return;
    }
    // Another image fills its canvas stretched, as the image of a PNG reply
    // does: a numerical tile's histogram strip is one column as high as the
    // tile, drawn into the 12-pixel strip below its value. An image of more
    // pixels than its canvas is refused before anything is allocated.
    var size = pixels.length >= 8 ? new DataView(pixels.buffer, pixels.byteOffset, 8) : null;
    var width = size ? size.getUint32(0, true) : 0, height = size ? size.getUint32(4, true) : 0;
    var fits = width <= canvas.width && width * height <= canvas.width * canvas.height;
    rgba = fits ? decodeCanvasPixels(pixels, width, height) : null;
    if (!rgba) {
      console.warn("vqreplies: binary block for '" + id + "' does not fit its canvas");
      return;
    }
    paint(canvas, new ImageData(stretchPixels(rgba, width, height, canvas.width, canvas.height),
      canvas.width, canvas.height));
  }

  // Nearest-pixel stretch of RGBA rows, so that a small block fills its
  // canvas without a scratch element and keeps its sharp edges.
  function stretchPixels(rgba, width, height, toWidth, toHeight) {
    var out = new Uint8ClampedArray(toWidth * toHeight * 4);
    for (var y = 0; y < toHeight; ++y) {
      var from = Math.floor(y * height / toHeight) * width;
      for (var x = 0; x < toWidth; ++x) {
        var at = (from + Math.floor(x * width / toWidth)) * 4, to = (y * toWidth + x) * 4;
        out[to] = rgba[at]; out[to + 1] = rgba[at + 1];
        out[to + 2] = rgba[at + 2]; out[to + 3] = rgba[at + 3];
      }
    }
    return out;
  }


  return {
    applyBinary: applyBinary,
    decodeCanvasPixels: decodeCanvasPixels
  };
});
