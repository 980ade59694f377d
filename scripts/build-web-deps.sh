#!/usr/bin/env bash
# Builds for the browser (WebAssembly, with Debian's emscripten) the libraries the game links:
# SDL2, SDL2_image (PNG), SDL2_ttf and SDL2_mixer (WAV) and what they need (FreeType, HarfBuzz,
# libpng, zlib), GNU FriBidi, plus nlohmann-json's headers, from Debian's source packages of the same versions as the host's -dev packages, so the
# browser runs the same library code as the desktop.
# Static libraries without threads (a threaded page needs cross-origin isolation headers from
# every host that serves it), with just the features the game uses. Built once: each package
# leaves a stamp, and a later run skips it.
#
# Usage: build-web-deps.sh DEPS_DIR   (the prefix ends up in DEPS_DIR/prefix)
set -euo pipefail

deps=$(realpath -m "${1:?usage: build-web-deps.sh DEPS_DIR}")
jobs=${JOBS:-$(nproc)}
here=$(cd "$(dirname "$0")" && pwd)
toolchain=$here/../cmake/emscripten.cmake
prefix=$deps/prefix

# emscripten from Debian, and what unpacking Debian's sources takes.
"$here/install-deps.sh" emscripten cmake ninja-build make pkg-config dpkg-dev \
    debian-archive-keyring xz-utils
# What was built is kept only while it was built by this recipe: a change to this script, the
# toolchain file or emscripten itself builds every library again (the sources are kept).
# (sed, not head: emcc fails when the pipe closes before it has written all its lines.)
recipe=$( (cat "${BASH_SOURCE[0]}" "$here/debian-sources.sh" "$toolchain" && emcc --version | sed -n 1p) |
    sha256sum | cut -c1-16)
if [ "$(cat "$deps/recipe" 2>/dev/null)" != "$recipe" ]; then
    rm -rf "$deps/stamps" "$deps/build" "$prefix"
    mkdir -p "$deps"
    echo "$recipe" >"$deps/recipe"
fi
mkdir -p "$deps/src" "$deps/stamps" "$prefix/lib/pkgconfig" "$prefix/include"

# emcc runs its JavaScript tools under node, which looks for their modules (acorn) in Debian's
# folder only when it is Debian's own node.
export NODE_PATH=/usr/share/nodejs
# Debian's emscripten runs under Debian's python; one found first on PATH (a pyenv shim) can
# double the time of each of the thousands of compiler calls.
export EMSDK_PYTHON=/usr/bin/python3
# Size over speed: every byte is downloaded by each player. For CMake the level goes into the
# release flags only: its configure checks link at -O0 then, each a second faster without the
# optimiser, and SDL makes hundreds of them.
opt=-Oz
unset CFLAGS CXXFLAGS
export CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
unset PKG_CONFIG_SYSROOT_DIR

deps_label="web deps"
# shellcheck source=scripts/debian-sources.sh
. "$here/debian-sources.sh"

cmake_build() { # cmake_build SRC BUILD [cmake options...]
    local src=$1 build=$2
    shift 2
    logged "$build/configure.log" cmake -S "$src" -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTINTARO_WEB_PREFIX="$prefix" \
        -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_C_FLAGS_MINSIZEREL="$opt -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_MINSIZEREL="$opt -DNDEBUG" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF "$@"
    logged "$build/make.log" cmake --build "$build" -j "$jobs"
    logged "$build/install.log" cmake --install "$build"
}

build_zlib() {
    local src
    src=$(fetch zlib zlib1g-dev)
    # zlib's configure builds in its source folder, which stays as unpacked.
    cp -a "$src/." "$1/"
    (cd "$1" && CFLAGS=$opt logged configure.log emconfigure ./configure --prefix="$prefix" --static)
    logged "$1/make.log" emmake make -C "$1" -j "$jobs" libz.a
    logged "$1/install.log" emmake make -C "$1" install
}

build_libpng() {
    cmake_build "$(fetch libpng1.6 libpng-dev)" "$1" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
        -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DSKIP_INSTALL_PROGRAMS=ON
}

build_freetype() {
    # Outline fonts only: no PNG, compressed or shaped glyphs. Its gzip reader takes the zlib built
    # here (FreeType's own copy of zlib would clash with that one at link time).
    # Only the modules the game's TrueType and CFF faces use (the list is read from the build
    # folder before the source's): no Type 1, CID, PFR, Type 42, Windows, PCF or BDF fonts, no
    # SDF, SVG or monochrome renderer (the game draws its text blended). 40 kB less download.
    mkdir -p "$1/include/freetype/config"
    cat >"$1/include/freetype/config/ftmodule.h" <<'MODULES'
FT_USE_MODULE( FT_Module_Class, autofit_module_class )
FT_USE_MODULE( FT_Driver_ClassRec, tt_driver_class )
FT_USE_MODULE( FT_Driver_ClassRec, cff_driver_class )
FT_USE_MODULE( FT_Module_Class, psaux_module_class )
FT_USE_MODULE( FT_Module_Class, psnames_module_class )
FT_USE_MODULE( FT_Module_Class, pshinter_module_class )
FT_USE_MODULE( FT_Module_Class, sfnt_module_class )
FT_USE_MODULE( FT_Renderer_Class, ft_smooth_renderer_class )
MODULES
    cmake_build "$(fetch freetype libfreetype-dev)" "$1" -DFT_DISABLE_BZIP2=ON \
        -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON -DFT_REQUIRE_ZLIB=ON
}

build_sdl2() {
    # The browser is the display and the sound device: SDL's emscripten drivers, no threads.
    # SDL's own iconv: it converts between the UTF forms and Latin-1, all the game asks of it;
    # the C library's pulls in its tables of every legacy CJK encoding (about 100 kB of download).
    cmake_build "$(fetch libsdl2 libsdl2-dev)" "$1" -DSDL_SHARED=OFF -DSDL_STATIC=ON \
        -DSDL_TEST=OFF -DSDL_THREADS=OFF -DSDL_PTHREADS=OFF -DSDL_SYSTEM_ICONV=OFF
}

# The companion libraries install no pkg-config file when built static; the game finds them so.
# LIB is the name the library is linked by (-lLIB).
write_pc() { # write_pc NAME VERSION REQUIRES LIB
    cat >"$prefix/lib/pkgconfig/$1.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: $1
Description: $1, static for the browser
Version: $2
Requires: sdl2
Requires.private: $3
Libs: -L\${libdir} -l$4
Cflags: -I\${includedir}/SDL2
PC
}
companion() { # companion SRC BUILD PREFIX [cmake options...]: an SDL2 companion, no samples
    local src=$1 build=$2 p=$3
    shift 3
    cmake_build "$src" "$build" -DCMAKE_PREFIX_PATH="$prefix" -D"${p}"_VENDORED=OFF \
        -D"${p}"_SAMPLES=OFF -D"${p}"_INSTALL=ON "$@"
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
    write_pc SDL2_image "$(version_of "$src")" libpng SDL2_image
}

build_harfbuzz() {
    # Arabic joins and Devanagari conjuncts need shaping: SDL_ttf hands its strings to HarfBuzz,
    # as Debian's does on the desktop. No subsetter, no utilities, no other library.
    # HB_TINY keeps the OpenType shapers (every script's) and drops what the game's fonts never
    # ask for: AAT, legacy kern and fallback shaping (every face has GSUB and GPOS), CFF, colour,
    # bitmap and variable fonts, drawing, metrics of its own (FreeType gives them), threads.
    # emcc turns the inliner off at -Oz (binaryen inlines at link time); then every disabled
    # trace call still passes its function's name, 80 kB of strings. Inlined, they go.
    local src
    src=$(fetch harfbuzz libharfbuzz-dev)
    cmake_build "$src" "$1" -DCMAKE_PREFIX_PATH="$prefix" -DHB_HAVE_FREETYPE=ON \
        -DCMAKE_CXX_FLAGS="-DHB_TINY -finline-functions" \
        -DHB_BUILD_SUBSET=OFF -DHB_HAVE_GLIB=OFF -DHB_HAVE_ICU=OFF -DHB_HAVE_GRAPHITE2=OFF \
        -DHB_HAVE_GOBJECT=OFF -DHB_BUILD_UTILS=OFF
    cat >"$prefix/lib/pkgconfig/harfbuzz.pc" <<PC
prefix=$prefix
Name: harfbuzz
Description: HarfBuzz text shaping, static for the browser
Version: $(version_of "$src")
Requires.private: freetype2
Libs: -L\${prefix}/lib -lharfbuzz
Cflags: -I\${prefix}/include/harfbuzz
PC
}

build_fribidi() {
    # The library alone (its tables come generated in the source), no programs. Its configure
    # knows no emscripten system by name: a bare wasm32 host tells it to cross-compile.
    local src
    src=$(fetch fribidi libfribidi-dev)
    (cd "$1" && CFLAGS=$opt logged configure.log emconfigure "$src/configure" --prefix="$prefix" \
        --host=wasm32-unknown-none --disable-shared --enable-static)
    logged "$1/make.log" emmake make -C "$1/lib" -j "$jobs"
    logged "$1/install.log" emmake make -C "$1/lib" install
    cat >"$prefix/lib/pkgconfig/fribidi.pc" <<PC
prefix=$prefix
Name: fribidi
Description: GNU FriBidi, static for the browser
Version: $(version_of "$src")
Libs: -L\${prefix}/lib -lfribidi
Cflags: -I\${prefix}/include/fribidi -DFRIBIDI_LIB_STATIC
PC
}

build_sdl2_ttf() {
    local src
    src=$(fetch libsdl2-ttf libsdl2-ttf-dev)
    companion "$src" "$1" SDL2TTF -DSDL2TTF_HARFBUZZ=ON
    write_pc SDL2_ttf "$(version_of "$src")" "freetype2 harfbuzz" SDL2_ttf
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
    # emcc reads -lSDL2_mixer as a request for its own port (a download): the library is linked
    # by a second name.
    ln -sf libSDL2_mixer.a "$prefix/lib/libSDL2_mixer_wav.a"
    write_pc SDL2_mixer "$(version_of "$src")" "" SDL2_mixer_wav
}

build_nlohmann_json() {
    # Headers only; installed here so the game finds no header of the host's at all.
    cmake_build "$(fetch nlohmann-json3 nlohmann-json3-dev)" "$1" -DJSON_BuildTests=OFF \
        -DJSON_Install=ON
}

for name in zlib libpng freetype harfbuzz fribidi sdl2 sdl2_image sdl2_ttf sdl2_mixer nlohmann_json; do
    step "$name"
done
