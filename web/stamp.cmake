# Writes a site's service worker once its files are built: the list of files to keep offline
# (every file of the site but the worker itself and the compressed copies) and a version made from their contents, so
# each build that changes a file is a new worker with its own cache.
# First the page (PAGE, written as the site's index.html) is given the sizes of the files it
# downloads, its {{{ SIZES }}} filled in: a host sends them compressed, with no length of what
# they unpack to, and the loading bar still shows how far the download is.
#   cmake -DSITE=DIR -DTEMPLATE=sw.js.in -DPAGE=page.html -P stamp.cmake
if(NOT IS_DIRECTORY "${SITE}" OR NOT EXISTS "${TEMPLATE}" OR NOT EXISTS "${PAGE}")
  message(FATAL_ERROR "usage: cmake -DSITE=DIR -DTEMPLATE=sw.js.in -DPAGE=page.html -P stamp.cmake")
endif()
file(GLOB downloads RELATIVE "${SITE}" "${SITE}/*.wasm" "${SITE}/*.data" "${SITE}/*.json")
set(sizes "{}")
foreach(f ${downloads})
  file(SIZE "${SITE}/${f}" size)
  string(JSON sizes SET "${sizes}" "${f}" "${size}")
endforeach()
file(READ "${PAGE}" page)
string(REPLACE "{{{ SIZES }}}" "${sizes}" page "${page}")
file(WRITE "${SITE}/index.html.tmp" "${page}")
file(COPY_FILE "${SITE}/index.html.tmp" "${SITE}/index.html" ONLY_IF_DIFFERENT)
file(REMOVE "${SITE}/index.html.tmp")

file(GLOB_RECURSE files RELATIVE "${SITE}" "${SITE}/*")
list(REMOVE_ITEM files sw.js)
# The compressed copies are how the same files travel, not files of their own.
list(FILTER files EXCLUDE REGEX "\\.(br|gz)$")
# The languages' faces are kept as the page fetches them: only the language in use downloads.
list(FILTER files EXCLUDE REGEX "^fonts/")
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
