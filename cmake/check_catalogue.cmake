# Checks one message catalogue against the template of the game's texts and compiles it:
#   cmake -DPO=xx.po -DTEMPLATE=tintaro.pot -DMO=xx.mo -DMSGFMT=msgfmt -DMSGCMP=msgcmp -P ...
# It fails, and leaves no .mo behind, when msgfmt --check finds a malformed entry, a bad header,
# a plural with the wrong number of forms or placeholders that differ from the English (so a
# translation may reorder them, never change them); when a message of the game is missing,
# untranslated or fuzzy; or when the catalogue holds a message the game no longer has. Any
# warning of msgfmt fails it too.
foreach(var PO TEMPLATE MO MSGFMT MSGCMP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_catalogue: ${var} is not set")
  endif()
endforeach()
file(REMOVE ${MO} ${MO}.tmp)
if(NOT EXISTS ${PO})
  message(FATAL_ERROR "${PO}: no such catalogue")
endif()
get_filename_component(mo_dir ${MO} DIRECTORY)
file(MAKE_DIRECTORY ${mo_dir})
execute_process(COMMAND ${MSGFMT} --check --output-file=${MO}.tmp ${PO}
  RESULT_VARIABLE bad ERROR_VARIABLE bad_why)
if(NOT bad EQUAL 0 OR NOT bad_why STREQUAL "")
  file(REMOVE ${MO}.tmp)
  message(FATAL_ERROR "${PO}: msgfmt --check fails:\n${bad_why}")
endif()
execute_process(COMMAND ${MSGCMP} ${PO} ${TEMPLATE} RESULT_VARIABLE missing
  ERROR_VARIABLE missing_why)
if(NOT missing EQUAL 0)
  file(REMOVE ${MO}.tmp)
  message(FATAL_ERROR "${PO}: a message of the game is missing or not translated:\n"
    "${missing_why}")
endif()
execute_process(COMMAND ${MSGCMP} --use-untranslated ${TEMPLATE} ${PO} RESULT_VARIABLE stale
  ERROR_VARIABLE stale_why)
if(NOT stale EQUAL 0)
  file(REMOVE ${MO}.tmp)
  message(FATAL_ERROR "${PO}: it holds a message the game does not have:\n${stale_why}")
endif()
file(RENAME ${MO}.tmp ${MO})
