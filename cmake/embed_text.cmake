# Writes INPUT into OUTPUT as a C++ string constant named SYMBOL.
file(READ ${INPUT} content HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
file(WRITE ${OUTPUT}
  "// Generated from ${INPUT}; do not edit.\n"
  "#include <string_view>\n"
  "static const char data[] = {${bytes}};\n"
  "extern const std::string_view ${SYMBOL}(data, sizeof data);\n")
