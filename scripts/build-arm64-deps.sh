#!/usr/bin/env bash
# Cross-builds for arm64 the libraries the game links (SDL2, SDL2_image, SDL2_ttf, SDL2_mixer and
# what they need: FreeType, HarfBuzz, libpng, zlib), GNU FriBidi, plus GoogleTest and nlohmann-json, from
# Debian's source packages of the same versions as the host's -dev packages, so both processors
# run the same code.
# Static libraries only, with just the features the game uses. Built once: each package leaves a
# stamp, and a later run skips it.
#
# Usage: build-arm64-deps.sh DEPS_DIR   (the prefix ends up in DEPS_DIR/prefix)
set -euo pipefail

deps=$(realpath -m "${1:?usage: build-arm64-deps.sh DEPS_DIR}")
jobs=${JOBS:-$(nproc)}
here=$(cd "$(dirname "$0")" && pwd)
toolchain=$here/../cmake/aarch64-linux-gnu.cmake
host=aarch64-linux-gnu
prefix=$deps/prefix
mkdir -p "$deps/src" "$deps/stamps" "$prefix"

# The same flags as the game: no fused multiply-add contraction, so arm64 rounds like x86-64.
export CC=$host-gcc CXX=$host-g++ AR=$host-ar RANLIB=$host-ranlib STRIP=$host-strip
export CFLAGS="-O2 -g -fPIC -ffp-contract=off" CXXFLAGS="-O2 -g -fPIC -ffp-contract=off"
export CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
unset PKG_CONFIG_SYSROOT_DIR

deps_label="arm64 deps"
# shellcheck source=scripts/debian-sources.sh
. "$here/debian-sources.sh"

autotools() {  # autotools SRC BUILD [configure options...]
    local src=$1 build=$2
    shift 2
    (cd "$build" && logged configure.log "$src/configure" --host=$host --prefix="$prefix" \
        --disable-shared --enable-static "$@")
    logged "$build/make.log" make -C "$build" -j "$jobs"
    logged "$build/install.log" make -C "$build" install
}

cmake_build() {  # cmake_build SRC BUILD [cmake options...]
    local src=$1 build=$2
    shift 2
    logged "$build/configure.log" cmake -S "$src" -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTINTARO_ARM64_PREFIX="$prefix" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_SHARED_LIBS=OFF "$@"
    logged "$build/make.log" cmake --build "$build" -j "$jobs"
    logged "$build/install.log" cmake --install "$build"
}

build_zlib() {
    local src
    src=$(fetch zlib zlib1g-dev)
    # zlib's configure takes no --host and builds in its source folder.
    cp -a "$src/." "$1/"
    (cd "$1" && CHOST=$host ./configure --prefix="$prefix" --static >configure.log 2>&1)
    make -C "$1" -j "$jobs" libz.a >"$1/make.log" 2>&1
    make -C "$1" install >"$1/install.log" 2>&1
}

build_libpng() {
    autotools "$(fetch libpng1.6 libpng-dev)" "$1" --disable-tools
}

build_freetype() {
    # Outline fonts only: no PNG or shaped glyphs. Its gzip reader takes the zlib built here
    # (without it, FreeType's own copy of zlib clashes with that one at link time).
    autotools "$(fetch freetype libfreetype-dev)" "$1" --with-zlib=yes --without-bzip2 \
        --without-png --without-harfbuzz --without-brotli
}

build_sdl2() {
    # No display server, GPU or sound server: the dummy and offscreen drivers are enough here.
    cmake_build "$(fetch libsdl2 libsdl2-dev)" "$1" -DSDL_SHARED=OFF -DSDL_STATIC=ON \
        -DSDL_STATIC_PIC=ON -DSDL_TEST=OFF -DSDL_X11=OFF -DSDL_WAYLAND=OFF -DSDL_KMSDRM=OFF \
        -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF -DSDL_DIRECTFB=OFF -DSDL_RPI=OFF \
        -DSDL_VIVANTE=OFF -DSDL_ALSA=OFF -DSDL_PULSEAUDIO=OFF -DSDL_PIPEWIRE=OFF -DSDL_JACK=OFF \
        -DSDL_SNDIO=OFF -DSDL_ESD=OFF -DSDL_ARTS=OFF -DSDL_NAS=OFF -DSDL_FUSIONSOUND=OFF \
        -DSDL_LIBSAMPLERATE=OFF -DSDL_DBUS=OFF -DSDL_IBUS=OFF -DSDL_LIBUDEV=OFF -DSDL_HIDAPI=OFF \
        -DSDL_OFFSCREEN=ON -DSDL_DUMMYVIDEO=ON -DSDL_DUMMYAUDIO=ON -DSDL_DISKAUDIO=ON
}

# The companion libraries install no pkg-config file when built static; the game finds them so.
write_pc() {  # write_pc NAME VERSION REQUIRES LIBS
    cat >"$prefix/lib/pkgconfig/$1.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: $1
Description: $1, static for arm64
Version: $2
Requires: sdl2
Requires.private: $3
Libs: -L\${libdir} $4
Cflags: -I\${includedir}/SDL2
PC
}
companion() {  # companion SRC BUILD PREFIX [cmake options...]: an SDL2 companion, no samples
    local src=$1 build=$2 p=$3
    shift 3
    cmake_build "$src" "$build" -DCMAKE_PREFIX_PATH="$prefix" -D${p}_VENDORED=OFF \
        -D${p}_SAMPLES=OFF -D${p}_INSTALL=ON "$@"
}

build_sdl2_image() {
    # PNG only, through libpng as Debian's build does (not stb_image).
    local src f off=()
    src=$(fetch libsdl2-image libsdl2-image-dev)
    for f in AVIF BMP GIF JPG JXL LBM PCX PNM QOI SVG TGA TIF WEBP XCF XPM XV; do
        off+=("-DSDL2IMAGE_$f=OFF")
    done
    companion "$src" "$1" SDL2IMAGE -DSDL2IMAGE_BACKEND_STB=OFF -DSDL2IMAGE_DEPS_SHARED=OFF \
        -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_PNG_SAVE=ON -DSDL2IMAGE_TESTS=OFF "${off[@]}"
    write_pc SDL2_image "$(version_of "$src")" libpng -lSDL2_image
}

build_harfbuzz() {
    # Debian's SDL2_ttf shapes text with HarfBuzz, which places glyphs differently from plain
    # FreeType advances: without it the text in every picture differs from the host's.
    local src
    src=$(fetch harfbuzz libharfbuzz-dev)
    cmake_build "$src" "$1" -DCMAKE_PREFIX_PATH="$prefix" -DHB_HAVE_FREETYPE=ON \
        -DHB_BUILD_SUBSET=OFF -DHB_HAVE_GLIB=OFF -DHB_HAVE_ICU=OFF -DHB_HAVE_GRAPHITE2=OFF \
        -DHB_HAVE_GOBJECT=OFF -DHB_BUILD_UTILS=OFF
    cat >"$prefix/lib/pkgconfig/harfbuzz.pc" <<PC
prefix=$prefix
Name: harfbuzz
Description: HarfBuzz text shaping, static for arm64
Version: $(version_of "$src")
Requires.private: freetype2
Libs: -L\${prefix}/lib -lharfbuzz
Libs.private: -lm -pthread
Cflags: -I\${prefix}/include/harfbuzz
PC
}

build_fribidi() {
    # The library alone (its tables come generated in the source), no programs.
    local src
    src=$(fetch fribidi libfribidi-dev)
    (cd "$1" && logged configure.log "$src/configure" --host=$host --prefix="$prefix" \
        --disable-shared --enable-static)
    logged "$1/make.log" make -C "$1/lib" -j "$jobs"
    logged "$1/install.log" make -C "$1/lib" install
    cat >"$prefix/lib/pkgconfig/fribidi.pc" <<PC
prefix=$prefix
Name: fribidi
Description: GNU FriBidi, static for arm64
Version: $(version_of "$src")
Libs: -L\${prefix}/lib -lfribidi
Cflags: -I\${prefix}/include/fribidi
PC
}

build_sdl2_ttf() {
    local src
    src=$(fetch libsdl2-ttf libsdl2-ttf-dev)
    companion "$src" "$1" SDL2TTF -DSDL2TTF_HARFBUZZ=ON
    write_pc SDL2_ttf "$(version_of "$src")" "freetype2 harfbuzz" -lSDL2_ttf
}

build_sdl2_mixer() {
    # The game hands the mixer raw samples: no decoder at all beyond the built-in WAV.
    local src f off=()
    src=$(fetch libsdl2-mixer libsdl2-mixer-dev)
    for f in CMD FLAC MOD MP3 MIDI OPUS; do
        off+=("-DSDL2MIXER_$f=OFF")
    done
    companion "$src" "$1" SDL2MIXER -DSDL2MIXER_VORBIS=OFF -DSDL2MIXER_WAVE=ON \
        -DSDL2MIXER_DEPS_SHARED=OFF "${off[@]}"
    write_pc SDL2_mixer "$(version_of "$src")" "" -lSDL2_mixer
}

build_googletest() {
    cmake_build "$(fetch googletest libgtest-dev)" "$1" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

build_nlohmann_json() {
    cmake_build "$(fetch nlohmann-json3 nlohmann-json3-dev)" "$1" -DJSON_BuildTests=OFF \
        -DJSON_Install=ON
}

for name in zlib libpng freetype harfbuzz fribidi sdl2 sdl2_image sdl2_ttf sdl2_mixer googletest \
    nlohmann_json; do
    step "$name"
done
