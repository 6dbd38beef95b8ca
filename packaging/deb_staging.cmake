# Run by cpack on the staged files before the Debian package is made from
# them: the manual pages are gzipped as Debian ships them (-9n: best, with
# neither the name nor the time stamp inside), and the package's
# dependencies must come from dpkg-shlibdeps, which cpack runs on the files
# that `file` shows to be programs.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(VELMO_SHLIBDEPS dpkg-shlibdeps)
if(NOT VELMO_SHLIBDEPS)
  message(FATAL_ERROR "dpkg-shlibdeps not found (Debian package: dpkg-dev): "
                      "the package's dependencies cannot be worked out")
endif()
find_program(VELMO_FILE file)
if(NOT VELMO_FILE)
  message(FATAL_ERROR "file not found (Debian package: file): the package's programs, "
                      "and so its dependencies, cannot be found")
endif()
find_program(VELMO_GZIP gzip REQUIRED)
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/*.[1-9]")
foreach(page IN LISTS pages)
  execute_process(COMMAND ${VELMO_GZIP} -9n ${page} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${page} failed")
  endif()
endforeach()
