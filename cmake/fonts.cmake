# The game's faces, cut by hb-subset to the letters its message catalogues and the text tests
# use (cmake/font_letters.py), with digits and punctuation: Comfortaa for Latin, Greek and
# Cyrillic, and Debian's Noto for Arabic, Devanagari and, in each region's letterforms, Japanese,
# Korean and Simplified Chinese.
#
# tintaro_fonts(TARGET OUTPUT folder [WITH_FALLBACK]): TARGET writes the faces into the folder;
# TINTARO_FONT_FILES names the files written.
# WITH_FALLBACK also cuts DejaVu Sans, the face of last resort, for a build with no system copy.
set(TINTARO_FONT_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
find_program(TINTARO_HB_SUBSET hb-subset REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(TINTARO_FONTS_COMFORTAA /usr/share/fonts/truetype/comfortaa)
set(TINTARO_FONTS_NOTO /usr/share/fonts/truetype/noto)
set(TINTARO_FONTS_NOTO_CJK /usr/share/fonts/opentype/noto)
set(TINTARO_FONTS_DEJAVU /usr/share/fonts/truetype/dejavu)
# name|source|face index in the source|letters. Noto's hints are dropped (a third of each
# face; FreeType's own hinter takes their place); Comfortaa keeps its own, for crisp Latin.
set(TINTARO_FONT_TABLE
  "Comfortaa-Regular.ttf|${TINTARO_FONTS_COMFORTAA}/Comfortaa-Regular.ttf|0|Comfortaa"
  "Comfortaa-Bold.ttf|${TINTARO_FONTS_COMFORTAA}/Comfortaa-Bold.ttf|0|Comfortaa"
  "NotoSansArabic-Regular.ttf|${TINTARO_FONTS_NOTO}/NotoSansArabic-Regular.ttf|0|NotoSansArabic"
  "NotoSansArabic-Bold.ttf|${TINTARO_FONTS_NOTO}/NotoSansArabic-Bold.ttf|0|NotoSansArabic"
  "NotoSansDevanagari-Regular.ttf|${TINTARO_FONTS_NOTO}/NotoSansDevanagari-Regular.ttf|0|NotoSansDevanagari"
  "NotoSansDevanagari-Bold.ttf|${TINTARO_FONTS_NOTO}/NotoSansDevanagari-Bold.ttf|0|NotoSansDevanagari"
  # The collection's faces: 0 Japan, 1 Korea, 2 Simplified Chinese.
  "NotoSansCJKjp-Regular.otf|${TINTARO_FONTS_NOTO_CJK}/NotoSansCJK-Regular.ttc|0|NotoSansCJKjp"
  "NotoSansCJKjp-Bold.otf|${TINTARO_FONTS_NOTO_CJK}/NotoSansCJK-Bold.ttc|0|NotoSansCJKjp"
  "NotoSansCJKkr-Regular.otf|${TINTARO_FONTS_NOTO_CJK}/NotoSansCJK-Regular.ttc|1|NotoSansCJKkr"
  "NotoSansCJKkr-Bold.otf|${TINTARO_FONTS_NOTO_CJK}/NotoSansCJK-Bold.ttc|1|NotoSansCJKkr"
  "NotoSansCJKsc-Regular.otf|${TINTARO_FONTS_NOTO_CJK}/NotoSansCJK-Regular.ttc|2|NotoSansCJKsc"
  "NotoSansCJKsc-Bold.otf|${TINTARO_FONTS_NOTO_CJK}/NotoSansCJK-Bold.ttc|2|NotoSansCJKsc")

function(tintaro_fonts target)
  cmake_parse_arguments(PARSE_ARGV 1 fonts "WITH_FALLBACK" "OUTPUT" "")
  set(table ${TINTARO_FONT_TABLE})
  if(fonts_WITH_FALLBACK)
    list(APPEND table "DejaVuSans.ttf|${TINTARO_FONTS_DEJAVU}/DejaVuSans.ttf|0|DejaVuSans")
  endif()
  set(letters ${CMAKE_CURRENT_BINARY_DIR}/${target}-letters)
  file(GLOB catalogues CONFIGURE_DEPENDS ${TINTARO_FONT_SOURCE_DIR}/po/*.po
    ${TINTARO_FONT_SOURCE_DIR}/po/*.pot)
  # The language list shows every name in every language, so the names are kept too.
  set(samples ${TINTARO_FONT_SOURCE_DIR}/tests/platform/sdl/data/text_samples.tsv
    ${TINTARO_FONT_SOURCE_DIR}/po/language_names.tsv)
  set(commands "")
  set(outputs "")
  set(sources "")
  foreach(row ${table})
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 name)
    list(GET row 1 source)
    list(GET row 2 index)
    list(GET row 3 face)
    set(hints "")
    if(name MATCHES "^Noto")
      set(hints --no-hinting)
    endif()
    list(APPEND commands COMMAND ${TINTARO_HB_SUBSET} --font-file=${source} --face-index=${index}
      --unicodes-file=${letters}/${face}.txt ${hints} --output-file=${fonts_OUTPUT}/${name})
    list(APPEND outputs ${fonts_OUTPUT}/${name})
    list(APPEND sources ${source})
  endforeach()
  list(REMOVE_DUPLICATES sources)
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${fonts_OUTPUT}
    COMMAND ${Python3_EXECUTABLE} ${TINTARO_FONT_SOURCE_DIR}/cmake/font_letters.py
      ${TINTARO_FONT_SOURCE_DIR}/po ${letters} ${samples}
    ${commands}
    DEPENDS ${TINTARO_FONT_SOURCE_DIR}/cmake/font_letters.py ${catalogues} ${samples} ${sources}
    COMMENT "The game's faces, cut to its letters")
  add_custom_target(${target} DEPENDS ${outputs})
  set(TINTARO_FONT_FILES ${outputs} PARENT_SCOPE)
endfunction()
