// ESLint's configuration for the browser scripts of the web UI. Besides the
// browser's own, the one global is `vq`, which the scripts register into and
// the page markup calls through (onclick="vq.transport.set(...)").
export default [
  {
    files: ["vqInterface/vqHttpCore/resources/js/**/*.js"],
    languageOptions: {
      ecmaVersion: 2017,
      sourceType: "script",
      globals: {
        window: "readonly", document: "readonly", navigator: "readonly", location: "readonly",
        console: "readonly", setTimeout: "readonly", clearTimeout: "readonly", setInterval: "readonly",
        clearInterval: "readonly", requestAnimationFrame: "readonly", sessionStorage: "readonly",
        localStorage: "readonly", WebSocket: "readonly", XMLHttpRequest: "readonly", DOMParser: "readonly",
        Blob: "readonly", URL: "readonly", Image: "readonly", FormData: "readonly", performance: "readonly",
        DOMPoint: "readonly", MouseEvent: "readonly", CSS: "readonly", TextDecoder: "readonly",
        ImageData: "readonly", MutationObserver: "readonly", IntersectionObserver: "readonly",
        ResizeObserver: "readonly",
        vq: "readonly",
      },
    },
    rules: {
      "no-undef": "error",
      "no-unused-vars": ["error", { args: "none" }],
      "no-redeclare": "error",
      "no-dupe-keys": "error",
      "no-unreachable": "error",
      eqeqeq: ["error", "smart"],
    },
  },
];
