#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Glimmerpick needs.
# Safe to run again: packages already present are skipped. With --test it adds the packages only the
# tests need (a one-node Slurm with munge, GNU parallel), which building and running never use.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ninja-build ccache
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
  libqscintilla2-qt6-dev
  libcurl4-openssl-dev libcurl4-doc libssl-dev openssl
  libpcre2-dev
  libuchardet-dev # charset of pages that declare none
  zlib1g-dev libbrotli-dev libzstd-dev # compressed pages in the fetch tests
  libsqlcipher-dev sqlcipher
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb xauth
  fonts-dejavu-core fonts-noto-mono # monospaced faces for the text editor (Noto Sans Mono reports no fixed pitch: the tests check the editor still finds a monospaced face)
  clang clang-format clang-tidy libclang-rt-14-dev
  nginx-light hyperfine curl python3
  help2man lintian desktop-file-utils appstream debootstrap librsvg2-bin
)

# The job-array launchers' tests start these daemons themselves; nothing here configures or starts them.
# Where they cannot be installed those tests skip and say why, so their failure here is not fatal.
TEST_PACKAGES=(slurmctld slurmd slurm-client munge parallel)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
updated=""

# Installs those of the named packages that are missing.
install_missing() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if [ -z "$updated" ]; then
    $SUDO apt-get update -qq
    updated=1
  fi
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

install_missing "${PACKAGES[@]}"
if [ "${1:-}" = "--test" ]; then
  install_missing "${TEST_PACKAGES[@]}" ||
    echo "install-deps: could not install ${TEST_PACKAGES[*]}: the Slurm and GNU parallel tests will skip" >&2
fi
echo "install-deps: all packages present"
