# Within src/ui, only the pages themselves and the frame include a page: a dialog or a helper
# gets what it needs from a page through the window, which connects them. Run by CTest as
# ui_page_includes: cmake -DUI=<source>/src/ui -P PageIncludes.cmake
file(GLOB_RECURSE files ${UI}/*.h ${UI}/*.cpp)
set(offenders)
foreach(file ${files})
  file(RELATIVE_PATH name ${UI} ${file})
  if(name MATCHES "^(pages|frame)/")
    continue()
  endif()
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*/)?pages/")
  foreach(line ${includes})
    string(STRIP "${line}" line)
    list(APPEND offenders "  src/ui/${name}: ${line}")
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n" text)
  message(FATAL_ERROR "Only pages and the frame include a page; connect these through the "
    "window instead:\n${text}")
endif()
