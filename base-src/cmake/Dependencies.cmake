# Every dependency comes from Debian 12 packages.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
if(NOT WIN32)
  # Hashes; on Windows the system's own CNG gives them.
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
endif()
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)

# The extractor is Debian's yt_dlp, importable only from Debian's own Python;
# a pyenv python3 earlier on PATH must not be picked.
if(NOT Python3_EXECUTABLE AND EXISTS /usr/bin/python3.11)
  set(Python3_EXECUTABLE /usr/bin/python3.11)
endif()
if(WIN32)
  # Cross-built (cmake/mingw-w64.cmake): the build machine's Python runs the
  # generators; no Python is embedded and no GTK is shown.
  find_package(Python3 3.11 REQUIRED COMPONENTS Interpreter)
else()
  find_package(Python3 3.11 REQUIRED COMPONENTS Interpreter Development.Embed)
  find_package(pybind11 2.10 REQUIRED CONFIG)
  pkg_check_modules(GTK3 IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT IMPORTED_TARGET webkit2gtk-4.1)
endif()

if(PLUMORA_TESTS)
  find_package(GTest REQUIRED)
endif()
if(PLUMORA_BENCH)
  find_package(benchmark REQUIRED)
endif()
