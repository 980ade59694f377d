# Building for the browser with Debian's emscripten. The libraries come from TINTARO_WEB_PREFIX
# (built by scripts/build-web-deps.sh), never from emscripten's own ports: those are downloaded on
# first use, and Debian's port cache is frozen. So a library is linked by its path, never by a
# -sUSE_SDL=2 or -lSDL2_mixer style flag, which would ask for a port.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

if(NOT TINTARO_WEB_PREFIX AND DEFINED ENV{TINTARO_WEB_PREFIX})
  set(TINTARO_WEB_PREFIX "$ENV{TINTARO_WEB_PREFIX}")
endif()
if(NOT TINTARO_WEB_PREFIX)
  message(FATAL_ERROR "set TINTARO_WEB_PREFIX to the folder the web libraries are installed in")
endif()
# try_compile projects read this file again and need the prefix too.
set(ENV{TINTARO_WEB_PREFIX} "${TINTARO_WEB_PREFIX}")

list(PREPEND CMAKE_FIND_ROOT_PATH ${TINTARO_WEB_PREFIX})
set(ENV{PKG_CONFIG_LIBDIR} "${TINTARO_WEB_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN --static)

# emcc runs its JavaScript tools under node, which finds their modules (acorn) only in Debian's
# folder; a node from elsewhere does not look there by itself.
set(ENV{NODE_PATH} /usr/share/nodejs)
set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CROSSCOMPILING_EMULATOR env NODE_PATH=/usr/share/nodejs /usr/bin/node)
