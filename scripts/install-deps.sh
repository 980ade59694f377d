#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing; with arguments,
# those packages instead.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libsdl2-dev libsdl2-image-dev libsdl2-ttf-dev
          libsdl2-mixer-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
          libfribidi-dev fonts-dejavu-core fonts-comfortaa fonts-noto-core fonts-noto-cjk
          libharfbuzz-bin librsvg2-bin gettext libegl-mesa0 libgl1-mesa-dri)
[ $# -gt 0 ] && packages=("$@")
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    sudo=(sudo -n)
else
    echo "error: missing packages ${missing[*]}; run as root or install them with apt-get" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if ! "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
    "${sudo[@]}" apt-get update -q || true
    "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" || {
        echo "error: could not install ${missing[*]} with apt-get" >&2
        exit 1
    }
fi
