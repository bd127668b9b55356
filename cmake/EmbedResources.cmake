# Writes OUT, a C++ source that carries the files of ENTRIES ("type:number:file" separated by
# "|"; a type is a number or a name) as byte arrays and defines FUNCTION(), which registers them as resources of the binary.
string(REPLACE "|" ";" entries "${ENTRIES}")
set(arrays "")
set(calls "")
set(index 0)
foreach(entry IN LISTS entries)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 type)
  list(GET parts 1 number)
  list(GET parts 2 file)
  # A type is a number or a name ("FLV_PLAYER").
  if(NOT type MATCHES "^[0-9]+$")
    set(type "L\"${type}\"")
  endif()
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    "
         bytes "${bytes}")
  string(APPEND arrays "const unsigned char kResource${index}[] = {\n    ${bytes}};\n")
  string(APPEND calls
    "    win::detail::RegisterResource(${type}, ${number}, kResource${index}, sizeof kResource${index});\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from the resource files of the module; do not edit.
#include \"platform/resource.h\"

namespace {

${arrays}
}  // namespace

void ${FUNCTION}();
void ${FUNCTION}() {
  static const bool registered = [] {
${calls}    return true;
  }();
  (void)registered;
}
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
