# Writes the C++ unit that embeds the preset texts of data/patches/ (cmake -P script).
#   -DPATCH_DIR=<data/patches> -DOUTPUT=<file.cpp>
# Each text becomes a byte array followed by two zero bytes, its size counting them; a file that is
# not there gives an empty text of size 0.
set(patches
  "kFull:Kestrel2.kpr"
  "kEffect:Kestrelize.kpr"
  "kCutDown:Pipit.kpr"
  "kPipitTemplate:PipitTemplate.kpr"
  "kKestrelPXTemplate:KestrelPXTemplate.kpr")

set(body "// Generated from data/patches/ by cmake/EmbedPatches.cmake; do not edit.\n")
string(APPEND body "#include \"product/EmbeddedPatches.h\"\n\nnamespace {\n")
set(table "")
foreach(entry ${patches})
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 id)
  list(GET parts 1 file)
  set(path "${PATCH_DIR}/${file}")
  if(EXISTS "${path}")
    file(READ "${path}" hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2 + 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    string(APPEND body "const char ${id}Text[] = {\n    ${bytes}0, 0};\n")
    string(APPEND table "    {${id}Text, ${size}},\n")
  else()
    string(APPEND table "    {\"\", 0},\n")
  endif()
endforeach()
string(APPEND body "\nconst EmbeddedText kTexts[] = {\n${table}};\n\n} // namespace\n\n")
string(APPEND body "const EmbeddedText &embeddedPatch(EmbeddedPatch inWhich) {\n")
string(APPEND body "    return kTexts[static_cast<int>(inWhich)];\n}\n")

# Only a changed text is written, so an unchanged patch set compiles nothing.
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL body)
  file(WRITE "${OUTPUT}" "${body}")
endif()
