# Sourced by tools/run and tools/test: installs the Debian packages the build
# needs when any is missing, so both commands work on a fresh machine.
VQ_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config python3
  libboost-all-dev libusb-1.0-0-dev zlib1g-dev libfftw3-dev
  octave octave-control python3-scipy matio-tools libmatio-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  iproute2 util-linux
)

vq_install_deps() {
  local missing=()
  for p in "${VQ_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# VQ_JOBS caps build and test parallelism (several builds sharing one machine).
vq_jobs() { echo "${VQ_JOBS:-$(nproc 2>/dev/null || echo 4)}"; }
