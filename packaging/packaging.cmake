# What `cmake --install` puts where, its undoing, and the packages made
# from it by cpack: a Debian package (cpack -G DEB) and, from the Windows
# build, a ZIP (cpack -G ZIP) with everything in one folder and the manual
# pages as plain text.
include(GNUInstallDirs)

# The manual pages carry the project's version; an unvelmo built without the
# Spectrum unpacker has a page that says --disk is not there. The line that
# says so is a roff comment in a build with the unpacker.
if(VELMO_SPECTRUM)
  set(UNVELMO_WITHOUT_DISK ".\\\" ")
else()
  set(UNVELMO_WITHOUT_DISK "")
endif()
set(VELMO_MAN_PAGES ${CMAKE_BINARY_DIR}/man/velmo.1 ${CMAKE_BINARY_DIR}/man/unvelmo.1)
foreach(page velmo unvelmo)
  configure_file(${CMAKE_SOURCE_DIR}/man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
endforeach()

if(WIN32)
  install(TARGETS velmo unvelmo RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION . RENAME README.txt)
  install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)
  find_program(VELMO_GROFF_TEXT groff)
  if(VELMO_GROFF_TEXT)
    foreach(page velmo unvelmo)
      add_custom_command(
        OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.txt
        COMMAND ${CMAKE_COMMAND} -DGROFF=${VELMO_GROFF_TEXT} -DPAGE=${CMAKE_BINARY_DIR}/man/${page}.1
                -DOUT=${CMAKE_BINARY_DIR}/man/${page}.txt -P ${CMAKE_SOURCE_DIR}/packaging/man_text.cmake
        DEPENDS ${CMAKE_BINARY_DIR}/man/${page}.1 ${CMAKE_SOURCE_DIR}/packaging/man_text.cmake
        COMMENT "The manual page ${page}(1) as plain text")
      install(FILES ${CMAKE_BINARY_DIR}/man/${page}.txt DESTINATION .)
    endforeach()
    add_custom_target(man_text ALL DEPENDS ${CMAKE_BINARY_DIR}/man/velmo.txt ${CMAKE_BINARY_DIR}/man/unvelmo.txt)
  else()
    message(STATUS "groff not found (Debian package: groff-base): the manual pages are installed as roff")
    install(FILES ${VELMO_MAN_PAGES} DESTINATION .)
  endif()
else()
  install(TARGETS velmo unvelmo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${VELMO_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES packaging/completion/velmo packaging/completion/unvelmo
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
endif()

# Removes what the last `cmake --install` of this build put down, as its
# install_manifest.txt lists it.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -P ${CMAKE_SOURCE_DIR}/packaging/uninstall.cmake
  COMMENT "Removing the files of install_manifest.txt")

set(CPACK_PACKAGE_NAME velmo)
set(CPACK_PACKAGE_VENDOR "The VELMO developers")
set(CPACK_PACKAGE_CONTACT "The VELMO developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "archiver for ZX Spectrum TR-DOS files")
set(CPACK_PACKAGE_DESCRIPTION
    "velmo packs files of the ZX Spectrum disk system TR-DOS (Hobeta files,
the files of TRD and SCL disk images, or any other file) into small
archives for transfer to a real Spectrum;
unvelmo lists, tests and extracts them on the PC, converts them to ZIP,
SCL and TRD, and writes boot disks that restore them on the Spectrum.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME velmo-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Debian's manual pages are gzipped, with neither name nor time stamp.
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/deb_staging.cmake)
endif()
include(CPack)
