# Turns the assembled unpacker and its symbol table into a C++ source:
# cmake -DBIN=... -DSYM=... -DOUT=... -P embed.cmake
file(READ ${BIN} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
file(READ ${SYM} symbols)
foreach(name image_end TABLES INBUF IN_SECTORS)
  string(REGEX MATCH "${name}[ \t]+EQU[ \t]+0*([0-9A-F]+)H" found "${symbols}")
  if(NOT found)
    message(FATAL_ERROR "symbol ${name} missing from ${SYM}")
  endif()
  set(value_${name} "0x${CMAKE_MATCH_1}")
endforeach()
file(WRITE ${OUT}
"// Generated from zx/unpacker.asm by zx/embed.cmake. Do not edit.
#include \"zx/unpacker_image.h\"

namespace velmo::zx {

const std::uint8_t kUnpackerImage[] = {
    ${bytes}
};
const std::size_t kUnpackerImageSize = ${size};
const std::uint16_t kImageEnd = ${value_image_end};
const std::uint16_t kTablesAddress = ${value_TABLES};
const std::uint16_t kInputBuffer = ${value_INBUF};
const std::uint16_t kInputSectors = ${value_IN_SECTORS};

}  // namespace velmo::zx
")
