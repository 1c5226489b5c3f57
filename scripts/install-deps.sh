#!/usr/bin/env bash
# Installs the Debian packages the build needs (with --window-tools also those of the window checks).
# Idempotent: does nothing (quickly) when all are present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache mold pkg-config
  clang libclang-rt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  liblua5.1-0-dev zlib1g-dev lzma-dev libprotobuf-c-dev protobuf-c-compiler
  libssl-dev libexpat1-dev libpugixml-dev libtbb-dev
  glslang-tools libspirv-cross-c-shared-dev spirv-cross
  libbullet-dev libqhull-dev libsdl2-dev
  libopengl-dev libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0 libpng-dev
  libboost-dev libnanoflann-dev libimgui-dev libfmt-dev
  libopenal-dev libvorbis-dev libogg-dev libtheora-dev
  libfreetype-dev fonts-dejavu-core libharfbuzz-dev
  libxml2-utils
)
# The window checks: a virtual X server, screen capture and key input.
if [ "${1:-}" = "--window-tools" ]; then
  PACKAGES+=(xvfb x11-apps xdotool)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
