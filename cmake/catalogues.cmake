# The message catalogues. Every text the player sees is written in English in src/ as the
# argument of tr, trf, trn, trnf or trMark (platform/services/language.h); Debian's gettext tools
# collect them into a template in the build folder, and each po/<code>.po must hold exactly those
# messages, every one translated, with a header, a plural rule and the same placeholders as the
# English (check_catalogue.cmake), or the build fails. Each is compiled into
# assets/locale/<code>.mo, which the game reads with its own reader.
# Included by the desktop and the browser builds alike: paths are the repository's, whichever
# project includes it; the .mo files go to TINTARO_LOCALE_DIR.
get_filename_component(tintaro_repo ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
find_program(TINTARO_XGETTEXT xgettext REQUIRED)
find_program(TINTARO_MSGFMT msgfmt REQUIRED)
find_program(TINTARO_MSGCMP msgcmp REQUIRED)
set(TINTARO_LANGUAGES es pt_BR fr de ru id tr ja ko zh_CN ar hi)
set(TINTARO_CATALOGUE_TEMPLATE ${CMAKE_BINARY_DIR}/po/tintaro.pot)
# The keywords, shared with the check's test: trn and trnf take a singular and a plural, and a
# formatted text is a C format whatever it looks like, so its placeholders are always checked.
set(TINTARO_XGETTEXT_ARGS --from-code=UTF-8 --language=C++ --keyword= --keyword=tr
  --keyword=trf --keyword=trMark --keyword=trn:1,2 --keyword=trnf:1,2 --flag=trf:1:c-format
  --flag=trnf:1:c-format --flag=trnf:2:c-format --sort-output --no-location
  --package-name=Tintaro --msgid-bugs-address=)
file(GLOB_RECURSE catalogue_sources CONFIGURE_DEPENDS RELATIVE ${tintaro_repo}
  ${tintaro_repo}/src/*.cpp ${tintaro_repo}/src/*.h)
list(SORT catalogue_sources)
set(catalogue_source_paths "")
foreach(f ${catalogue_sources})
  list(APPEND catalogue_source_paths ${tintaro_repo}/${f})
endforeach()
# xgettext warns of every English text with a character beyond ASCII ("·", "…"), which the
# game's texts have on purpose: its report is shown only when it fails.
list(JOIN TINTARO_XGETTEXT_ARGS ";" xgettext_args)
list(JOIN catalogue_sources ";" xgettext_files)
add_custom_command(OUTPUT ${TINTARO_CATALOGUE_TEMPLATE}
  COMMAND ${CMAKE_COMMAND} -DXGETTEXT=${TINTARO_XGETTEXT} "-DARGS=${xgettext_args}"
    "-DFILES=${xgettext_files}" -DROOT=${tintaro_repo} -DOUT=${TINTARO_CATALOGUE_TEMPLATE}
    -P ${tintaro_repo}/cmake/collect_texts.cmake
  DEPENDS ${catalogue_source_paths} ${tintaro_repo}/cmake/collect_texts.cmake
  COMMENT "Collecting the game's texts into po/tintaro.pot"
  VERBATIM)
set(catalogue_mos "")
foreach(lang ${TINTARO_LANGUAGES})
  set(po ${tintaro_repo}/po/${lang}.po)
  set(mo ${TINTARO_LOCALE_DIR}/${lang}.mo)
  add_custom_command(OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -DPO=${po} -DTEMPLATE=${TINTARO_CATALOGUE_TEMPLATE} -DMO=${mo}
      -DMSGFMT=${TINTARO_MSGFMT} -DMSGCMP=${TINTARO_MSGCMP}
      -P ${tintaro_repo}/cmake/check_catalogue.cmake
    DEPENDS ${po} ${TINTARO_CATALOGUE_TEMPLATE} ${tintaro_repo}/cmake/check_catalogue.cmake
    COMMENT "Checking and compiling po/${lang}.po"
    VERBATIM)
  list(APPEND catalogue_mos ${mo})
endforeach()
add_custom_target(tintaro_catalogues ALL DEPENDS ${catalogue_mos})
