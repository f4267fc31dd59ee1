# seal_embed(OUT INPUT SYMBOL): writes OUT, a C++ source that defines the
# bytes of INPUT as "const unsigned char SYMBOL[]" and their count as
# "const unsigned SYMBOLSize". Written when CMake runs,
# and again whenever INPUT changes.
function(seal_embed out input symbol)
  file(READ ${input} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  file(CONFIGURE OUTPUT ${out} CONTENT
    "// Made by CMake from ${input}.\nextern const unsigned char ${symbol}[] = {\n${bytes}};\nextern const unsigned ${symbol}Size = ${size};\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
endfunction()
