# Copies the cut faces from FROM to TO but those named in SKIP (they travel in the package).
#   cmake -DFROM=DIR -DTO=DIR -DSKIP=a.ttf,b.ttf -P copy_fonts.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" SKIP "${SKIP}")
file(GLOB faces RELATIVE "${FROM}" "${FROM}/*.ttf" "${FROM}/*.otf")
foreach(face ${faces})
  if(NOT face IN_LIST SKIP)
    file(COPY "${FROM}/${face}" DESTINATION "${TO}")
  endif()
endforeach()
