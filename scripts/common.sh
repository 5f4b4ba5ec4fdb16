# Shared by scripts/run and scripts/test: install what is missing, configure, build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc)"

PACKAGES=(
  build-essential cmake pkg-config
  libgtest-dev libbenchmark-dev libcli11-dev libhwy-dev
  qt6-base-dev
  libsndfile1-dev libflac-dev nlohmann-json3-dev hacktv
  libpng-dev libfftw3-dev ffmpeg libavformat-dev libavcodec-dev libavutil-dev
  xvfb openbox xdotool
  slurm-wlm munge
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

# configure_tree DIR [cmake options...]: configure DIR (once).
configure_tree() {
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$ROOT/$dir" "$@" >/dev/null
}

# build_tree DIR [cmake options...]: configure (once) and build everything into DIR.
build_tree() {
  configure_tree "$@"
  cmake --build "$ROOT/$1" -j "$JOBS"
}
