cmake_minimum_required(VERSION 3.25)
# The layer check on a small tree with one fault of each kind: it must fail and name each one,
# and pass nothing that keeps to the table.
execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${FIXTURE} -DTABLE=${FIXTURE}/layers.txt
    -P ${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(out "${out}${err}")
if(rc EQUAL 0)
  message(FATAL_ERROR "the check passed a tree that breaks the layers:\n${out}")
endif()
foreach(expected
    "low/up.h: includes high/high.h, but low does not reach high"
    "low/up.h: includes <SDL2/SDL.h>, but low does not reach <SDL"
    "loose/loose.h: its folder \"loose\" is no layer"
    "3 include\\(s\\) break the layers")
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "no \"${expected}\" in:\n${out}")
  endif()
endforeach()
foreach(clean "high/high.h:" "draw/draw.h:" "low/low.h:")
  string(FIND "${out}" "${clean}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${clean} keeps to the layers but was reported:\n${out}")
  endif()
endforeach()
