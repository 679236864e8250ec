# Writes OUTPUT, a C++ file with every file of PAGE_DIR as a byte array and
# the table web_page.h declares.  Run by the build whenever a page file
# changes:
#   cmake -DPAGE_DIR=... -DOUTPUT=... -P embed_page.cmake
file(GLOB page_files RELATIVE ${PAGE_DIR} ${PAGE_DIR}/*)
list(SORT page_files)
set(arrays "")
set(table "")
set(count 0)
foreach(name ${page_files})
  if(IS_DIRECTORY ${PAGE_DIR}/${name})
    continue()
  endif()
  file(READ ${PAGE_DIR}/${name} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  set(arrays "${arrays}const unsigned char page_${count}[] = {\n${bytes}0};\n")
  set(table "${table}    {\"${name}\", page_${count}, ${size}},\n")
  math(EXPR count "${count} + 1")
endforeach()
# Until the page is written, a page that says so.
if(count EQUAL 0)
  set(placeholder "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>quorvantil</title></head><body><h1>quorvantil-web</h1><p>The page is not built into this program; the API is at /api/status.</p></body></html>\n")
  string(LENGTH "${placeholder}" size)
  file(WRITE ${OUTPUT}.html "${placeholder}")
  file(READ ${OUTPUT}.html hex HEX)
  file(REMOVE ${OUTPUT}.html)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(arrays "const unsigned char page_0[] = {\n${bytes}0};\n")
  set(table "    {\"index.html\", page_0, ${size}},\n")
  set(count 1)
endif()
file(WRITE ${OUTPUT}.new
  "// Made by web/embed_page.cmake from web/page/: do not edit.\n"
  "#include \"web_page.h\"\n\nnamespace {\n${arrays}} // namespace\n\n"
  "const WebPageFile web_page_files[] = {\n${table}    {nullptr, nullptr, 0}};\n"
  "const std::size_t web_page_file_count = ${count};\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
