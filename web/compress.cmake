# Beside each file of a built site that compresses, its brotli and gzip copies (name.br,
# name.gz), made once at build time as a static host is given them: web/serve.py sends the one a
# browser accepts. PNG files are compressed already; a copy no smaller than its file is dropped.
#   cmake -DSITE=DIR -DBROTLI=brotli -DGZIP=gzip -P compress.cmake
if(NOT IS_DIRECTORY "${SITE}" OR NOT BROTLI OR NOT GZIP)
  message(FATAL_ERROR "usage: cmake -DSITE=DIR -DBROTLI=brotli -DGZIP=gzip -P compress.cmake")
endif()
file(GLOB_RECURSE files "${SITE}/*")
foreach(f ${files})
  if(f MATCHES "\\.(br|gz|png)$")
    continue()
  endif()
  file(SIZE "${f}" raw)
  execute_process(COMMAND ${BROTLI} --best --force --keep --output=${f}.br ${f}
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "brotli could not compress ${f}")
  endif()
  # -n: the copy's bytes depend on the file's only, not on when it was built.
  execute_process(COMMAND ${GZIP} -9 -n -c ${f} OUTPUT_FILE ${f}.gz RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${f}")
  endif()
  foreach(copy ${f}.br ${f}.gz)
    file(SIZE "${copy}" size)
    if(size GREATER_EQUAL raw)
      file(REMOVE "${copy}")
    endif()
  endforeach()
endforeach()
