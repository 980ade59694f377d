# Collects the game's texts into a template: xgettext over FILES (relative to ROOT) with ARGS,
# written to OUT; its output is shown only when it fails.
get_filename_component(out_dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${out_dir})
execute_process(COMMAND ${XGETTEXT} ${ARGS} --directory=${ROOT} --output=${OUT}.tmp ${FILES}
  RESULT_VARIABLE failed ERROR_VARIABLE why)
if(NOT failed EQUAL 0)
  file(REMOVE ${OUT}.tmp)
  message(FATAL_ERROR "xgettext could not collect the game's texts:\n${why}")
endif()
file(RENAME ${OUT}.tmp ${OUT})
