# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads).
# PLUMORA_WINDOWS_PREFIX names the folder holding the dependencies that
# scripts/build-windows.sh builds; programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(PLUMORA_WINDOWS_PREFIX "$ENV{PLUMORA_WINDOWS_PREFIX}" CACHE PATH "Dependencies built for Windows")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${PLUMORA_WINDOWS_PREFIX})
set(CMAKE_PREFIX_PATH ${PLUMORA_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${PLUMORA_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# One file per program: no MinGW runtime DLLs to ship or to find under Wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests and test discovery run the programs under Wine, quietly, headless and
# in a Wine folder of the build's own.
set(PLUMORA_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine" CACHE PATH "The Wine folder programs run in")
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${PLUMORA_WINE_PREFIX} WINEDEBUG=-all DISPLAY= wine)
