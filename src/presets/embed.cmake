# Writes presets_data.cpp: the bytes of INPUT as a char array.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(([^,]*,){24})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from presets.json; do not edit.\n#include <cstddef>\n\nnamespace tovrin::presets_data {\nextern const char kBytes[${size}] = {\n${bytes}\n};\nextern const std::size_t kSize = ${size};\n}  // namespace tovrin::presets_data\n")
