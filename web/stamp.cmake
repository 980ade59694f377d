# Writes a site's service worker once its files are built: the list of files to keep offline
# (every file of the site but the worker itself) and a version made from their contents, so
# each build that changes a file is a new worker with its own cache.
#   cmake -DSITE=DIR -DTEMPLATE=sw.js.in -P stamp.cmake
if(NOT IS_DIRECTORY "${SITE}" OR NOT EXISTS "${TEMPLATE}")
  message(FATAL_ERROR "usage: cmake -DSITE=DIR -DTEMPLATE=sw.js.in -P stamp.cmake")
endif()
file(GLOB_RECURSE files RELATIVE "${SITE}" "${SITE}/*")
list(REMOVE_ITEM files sw.js)
list(SORT files)
# The worker's own code counts too: a change to it is a new version.
file(SHA256 "${TEMPLATE}" hashes)
string(APPEND hashes "\n")
set(list "")
foreach(f ${files})
  file(SHA256 "${SITE}/${f}" h)
  string(APPEND hashes "${f}:${h}\n")
  list(APPEND list "\"${f}\"")
endforeach()
string(SHA256 all "${hashes}")
string(SUBSTRING "${all}" 0 16 VERSION)
list(JOIN list ", " FILES)
configure_file("${TEMPLATE}" "${SITE}/sw.js" @ONLY)
