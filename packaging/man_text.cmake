# A manual page as plain text, for systems without man:
# cmake -DGROFF=... -DPAGE=page.1 -DOUT=page.txt -P man_text.cmake
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${PAGE}
                OUTPUT_FILE ${OUT}.tmp ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR warnings)
  file(REMOVE ${OUT}.tmp)
  message(FATAL_ERROR "groff cannot render ${PAGE}: ${warnings}")
endif()
file(RENAME ${OUT}.tmp ${OUT})
