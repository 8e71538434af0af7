# Writes the PNG files INPUTS (a ;-separated list) into OUTPUT as the Qt
# program's built-in icon: ui::qt::program_icon_pngs, one string per size.
set(arrays "")
set(entries "")
set(index 0)
foreach(input ${INPUTS})
  file(READ ${input} content HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
  string(APPEND arrays "static const char png_${index}[] = {${bytes}};\n")
  string(APPEND entries "    std::string_view(png_${index}, sizeof png_${index}),\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}
  "// Generated from the program icon's PNG sizes; do not edit.\n"
  "#include \"ui/qt/program_icon.h\"\n"
  "namespace ui::qt {\n"
  "${arrays}"
  "extern const std::string_view program_icon_pngs[] = {\n${entries}};\n"
  "extern const std::size_t program_icon_png_count = ${index};\n"
  "}  // namespace ui::qt\n")
