# The Spectrum unpacker behind `unvelmo --disk` is assembled by pasmo on the
# build machine, in a cross build too. VELMO_SPECTRUM=AUTO builds it when
# pasmo is found and leaves --disk out with a warning when it is not; ON
# insists on it, OFF leaves it out. From here on VELMO_SPECTRUM is ON or OFF:
# what this build does.
set(VELMO_SPECTRUM AUTO CACHE STRING "Build the Spectrum unpacker for unvelmo --disk: AUTO, ON or OFF")
set_property(CACHE VELMO_SPECTRUM PROPERTY STRINGS AUTO ON OFF)
string(TOUPPER "${VELMO_SPECTRUM}" velmo_spectrum_asked)
if(velmo_spectrum_asked STREQUAL "AUTO")
  find_program(PASMO pasmo)
  if(PASMO)
    set(VELMO_SPECTRUM ON)
  else()
    message(WARNING "pasmo not found (Debian package: pasmo): unvelmo is built without --disk, "
                    "the Spectrum boot disk, and the Spectrum tests are left out. Install pasmo "
                    "to have them, or configure with -DVELMO_SPECTRUM=OFF to build without them "
                    "and without this warning.")
    set(VELMO_SPECTRUM OFF)
  endif()
elseif(VELMO_SPECTRUM)
  find_program(PASMO pasmo)
  if(NOT PASMO)
    message(FATAL_ERROR "VELMO_SPECTRUM=ON needs pasmo (Debian package: pasmo); "
                        "-DVELMO_SPECTRUM=AUTO or OFF builds without --disk")
  endif()
  set(VELMO_SPECTRUM ON)
else()
  set(VELMO_SPECTRUM OFF)
endif()
