# Cross build for 64-bit Windows with Debian's mingw-w64 compilers.
#
# The posix thread model is the one chosen: its C++ library has std::mutex
# and std::thread (GoogleTest and the parallel workers need them), where the
# win32 model's lacks them. Everything is linked statically, so velmo.exe and
# unvelmo.exe need no DLL beside the system's own, and the tests run under
# wine through CMAKE_CROSSCOMPILING_EMULATOR.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELMO_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(VELMO_MINGW_CXX ${VELMO_MINGW_TRIPLE}-g++-posix)
find_program(VELMO_MINGW_WINDRES ${VELMO_MINGW_TRIPLE}-windres)
if(NOT VELMO_MINGW_CXX OR NOT VELMO_MINGW_WINDRES)
  message(FATAL_ERROR "${VELMO_MINGW_TRIPLE}-g++-posix or -windres not found "
                      "(Debian packages: g++-mingw-w64-x86-64-posix, binutils-mingw-w64-x86-64)")
endif()
set(CMAKE_C_COMPILER ${VELMO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELMO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELMO_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELMO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages such as a cross-built GoogleTest are found by absolute *_DIR paths.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# Static archives, not import libraries: libz.a, not libz.dll.a. (The
# Windows platform files set CMAKE_FIND_LIBRARY_SUFFIXES after this file, so
# the choice is made through the package's own switch.)
set(ZLIB_USE_STATIC_LIBS ON)

# No libgcc, libstdc++ or winpthread DLLs at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(VELMO_WINE NAMES wine wine64)
if(VELMO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMO_WINE})
endif()
