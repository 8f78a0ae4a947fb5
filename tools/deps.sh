# Sourced by tools/run and tools/test: installs the Debian packages that are
# missing, so both commands work on a fresh machine.
# What building and running the server, the C API, the client core and the
# simulated device needs.
VQ_RUN_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  libboost-dev libboost-log-dev libboost-thread-dev libboost-system-dev libboost-filesystem-dev
  libboost-regex-dev libboost-program-options-dev libboost-date-time-dev libboost-chrono-dev
  libusb-1.0-0-dev zlib1g-dev libfftw3-dev
  # jquery for the web server's pages, copied into its resource folder
  libjs-jquery
  libmuparserx-dev
  # single-precision FFT of the periodic waveform's harmonics
  libkissfft-dev
  # the web pages' raster images
  libpng-dev
  # the Python client norvex.vqPython
  pybind11-dev python3-numpy python3-dev
  # ss: tools/run sees a server listen, and names who holds a busy port
  iproute2
)
# What the benchmarks add; valgrind for the instruction counts of
# tools/bench --hardening.
VQ_BENCH_PACKAGES=(libbenchmark-dev libmatio-dev valgrind)
# What tools/package adds: dpkg-shlibdeps (and the file type check CPack runs
# before it), Octave's MEX interface for the MATLAB extension's package, and
# help2man for the servers' manual pages.
VQ_PACKAGE_PACKAGES=(dpkg-dev file liboctave-dev help2man)
# What the tests add: test frameworks, the sanitizer build, the end-to-end
# scripts and independent file readers, the installed-library checks, the
# packages and their checks, and the private network namespaces.
VQ_TEST_PACKAGES=(
  "${VQ_BENCH_PACKAGES[@]}"
  googletest libgtest-dev libgmock-dev
  clang libclang-rt-14-dev clang-tidy clang-format
  python3 python3-scipy python3-pytest octave octave-control liboctave-dev matio-tools binutils
  # the Python client's wheel (pip wheel, a venv) and its type stubs (mypy --strict)
  python3-pip python3-venv python3-setuptools python3-wheel python3-mypy
  libxml2-utils  # xmllint, the independent reader of the SVG the wave processors write
  pngcheck  # with Python's zlib, the independent readers of the PNG images
  iproute2 util-linux
  # the web server's browser checks (driven by playwright-core from npm)
  chromium
  # the package checks: building them, lintian, the units' verification,
  # udevadm for the rules, hardening-check
  "${VQ_PACKAGE_PACKAGES[@]}" lintian systemd udev devscripts
)

# Installs the packages named as arguments that are not installed yet.
vq_install_deps() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  # Another install running on the machine holds dpkg's lock: wait for it.
  local lock=(-o DPkg::Lock::Timeout=300)
  $sudo apt-get "${lock[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
}

# Whether a CI step runs: the variable named (VQ_TIDY, VQ_TSAN, ...) at 1 runs
# it anywhere, at 0 leaves it out; unset, it runs on CI (CI=true) only.
vq_ci_step() {
  local value=${!1:-}
  [ "$value" = 1 ] || { [ "${CI:-}" = true ] && [ "$value" != 0 ]; }
}

# VQ_JOBS caps build and test parallelism (several builds sharing one machine).
vq_jobs() { echo "${VQ_JOBS:-$(nproc 2>/dev/null || echo 4)}"; }

# The browser kit of the web server's checks and the browser benchmark in
# <build>/browser-kit: Node.js 20 or newer as on the machine, playwright-core
# from its lock file (npm ci; never a browser download) driving the system's
# Chromium. Arguments: the checkout, the build folder. Fails without Node.js.
vq_browser_kit() {
  local node_major
  node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
  if [ "$node_major" -lt 20 ]; then
    echo "the browser checks need Node.js 20 or newer (found: $(node --version 2>/dev/null || echo none))." >&2
    return 1
  fi
  local browser_src="$1/vqWebServer/src/test/browser" kit="$2/browser-kit"
  if ! cmp -s "$browser_src/package-lock.json" "$kit/package-lock.json" || [ ! -d "$kit/node_modules/playwright-core" ]; then
    mkdir -p "$kit"
    cp "$browser_src/package.json" "$browser_src/package-lock.json" "$kit/"
    (cd "$kit" && npm ci --no-audit --no-fund)
  fi
}

# The commit a change is measured from, for the gates that look at a change
# only (tools/tidy, tools/format): VQ_CHANGE_BASE when set; else where the
# branch left main (origin/main or main); on main itself, or without a main,
# the previous commit. Prints nothing when there is no such commit.
vq_change_base() {
  if [ -n "${VQ_CHANGE_BASE:-}" ]; then
    echo "$VQ_CHANGE_BASE"
    return 0
  fi
  local head main base
  head=$(git rev-parse -q --verify HEAD 2>/dev/null) || return 0
  for main in origin/main main; do
    git rev-parse -q --verify "$main^{commit}" >/dev/null 2>&1 || continue
    base=$(git merge-base HEAD "$main" 2>/dev/null) || continue
    if [ "$base" != "$head" ]; then
      echo "$base"
      return 0
    fi
    break
  done
  git rev-parse -q --verify HEAD~1 2>/dev/null || true
}
