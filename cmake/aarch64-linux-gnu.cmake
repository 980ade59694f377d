# Cross-compiling for arm64 Linux with Debian's aarch64-linux-gnu toolchain. The libraries come
# from TINTARO_ARM64_PREFIX (built by scripts/build-arm64-deps.sh) and the C library from the
# toolchain's own sysroot; programs run under qemu-aarch64, so ctest and the tests that start
# the game work as on the host.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(TINTARO_ARM64_SYSROOT /usr/aarch64-linux-gnu)
if(NOT TINTARO_ARM64_PREFIX AND DEFINED ENV{TINTARO_ARM64_PREFIX})
  set(TINTARO_ARM64_PREFIX "$ENV{TINTARO_ARM64_PREFIX}")
endif()
if(NOT TINTARO_ARM64_PREFIX)
  message(FATAL_ERROR "set TINTARO_ARM64_PREFIX to the folder the arm64 libraries are installed in")
endif()
# try_compile projects read this file again and need the prefix too.
set(ENV{TINTARO_ARM64_PREFIX} "${TINTARO_ARM64_PREFIX}")

set(CMAKE_FIND_ROOT_PATH ${TINTARO_ARM64_PREFIX} ${TINTARO_ARM64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Only the arm64 libraries, linked statically (with what each of them needs in turn).
set(ENV{PKG_CONFIG_LIBDIR} "${TINTARO_ARM64_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN --static)

# LeakSanitizer cannot stop the threads of a process under qemu-user: leaks are checked natively.
# (the sanitizers read their options from /proc/self/environ, which is the emulator's own).
set(CMAKE_CROSSCOMPILING_EMULATOR
  env ASAN_OPTIONS=detect_leaks=0 qemu-aarch64 -L ${TINTARO_ARM64_SYSROOT})
