# Writes the installer's two file lists from the staged program folder:
#   ${OUT}/install.nsh    every file, each into its folder under $INSTDIR
#   ${OUT}/uninstall.nsh  the same files deleted one by one, then their folders if empty
# The uninstaller thus removes exactly what the installer put there and nothing else, which
# is what keeps a user's own files safe even in a folder they chose themselves.
file(GLOB_RECURSE files RELATIVE ${STAGE} ${STAGE}/*)
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "Nothing staged in ${STAGE}")
endif()

set(install "")
set(uninstall "")
set(folders "")
set(current "-")
foreach(file ${files})
  get_filename_component(folder "${file}" DIRECTORY)
  if(NOT folder STREQUAL current)
    if(folder)
      string(REPLACE "/" "\\" windows_folder "\\${folder}")
    else()
      set(windows_folder "")
    endif()
    string(APPEND install "SetOutPath \"$INSTDIR${windows_folder}\"\n")
    set(current "${folder}")
    while(folder)
      list(APPEND folders "${folder}")
      get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
  endif()
  string(REPLACE "/" "\\" windows_file "${file}")
  string(APPEND install "File \"${STAGE}/${file}\"\n")
  string(APPEND uninstall "Delete \"$INSTDIR\\${windows_file}\"\n")
endforeach()
string(APPEND install "SetOutPath \"$INSTDIR\"\n")

# Deepest folders first, so each is empty by the time it is removed.
list(REMOVE_DUPLICATES folders)
list(SORT folders)
list(REVERSE folders)
foreach(folder ${folders})
  string(REPLACE "/" "\\" windows_folder "${folder}")
  string(APPEND uninstall "RMDir \"$INSTDIR\\${windows_folder}\"\n")
endforeach()

file(MAKE_DIRECTORY ${OUT})
file(WRITE ${OUT}/install.nsh "${install}")
file(WRITE ${OUT}/uninstall.nsh "${uninstall}")
