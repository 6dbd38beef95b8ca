# Before project(): a missing compiler or make is named by its Debian
# package here, where CMake's own message would name neither. A cross
# build's toolchain file checks its own compilers.
if(NOT CMAKE_TOOLCHAIN_FILE)
  if(NOT CMAKE_CXX_COMPILER AND NOT DEFINED ENV{CXX})
    find_program(VELMO_HOST_CXX NAMES c++ g++ clang++)
    if(NOT VELMO_HOST_CXX)
      message(FATAL_ERROR "No C++ compiler found: install it (Debian package: g++)")
    endif()
  endif()
  if(CMAKE_GENERATOR STREQUAL "Unix Makefiles" AND NOT CMAKE_MAKE_PROGRAM)
    find_program(VELMO_MAKE NAMES gmake make)
    if(NOT VELMO_MAKE)
      message(FATAL_ERROR "make not found: install it (Debian package: make), or configure with -G Ninja")
    endif()
  endif()
endif()
