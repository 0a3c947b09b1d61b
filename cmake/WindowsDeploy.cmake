# Lays out a Windows program folder: the DLLs the given programs and libraries load from the
# toolchain prefix, and the Qt plug-ins the program needs with the DLLs they load in turn.
#
#   cmake -DPREFIX=<toolchain prefix> -DDEST=<folder> -DFILES=<a.exe;b.dll> [-DSTRIP=<strip>]
#         -P WindowsDeploy.cmake
#
# Whatever is found neither there nor in the toolchain is a Windows system DLL.
cmake_minimum_required(VERSION 3.25)
set(plugins platforms/qwindows.dll platforms/qoffscreen.dll platforms/qminimal.dll
  styles/qwindowsvistastyle.dll imageformats/qico.dll)

# The DLLs of the toolchain by their lower-case names: Windows matches names without regard to
# case, the programs' import tables spell them as they please (CMake's own dependency search
# compares them case-sensitively here, and so misses Qt6Core.dll).
file(GLOB toolchain_dlls ${PREFIX}/bin/*.dll)
foreach(dll ${toolchain_dlls})
  get_filename_component(name ${dll} NAME)
  string(TOLOWER ${name} lower)
  set(toolchain_${lower} ${dll})
endforeach()

set(plugin_files)
foreach(plugin ${plugins})
  if(NOT EXISTS ${PREFIX}/plugins/${plugin})
    message(FATAL_ERROR "The Qt plug-in ${plugin} is missing from ${PREFIX}/plugins")
  endif()
  list(APPEND plugin_files ${PREFIX}/plugins/${plugin})
endforeach()

# Every DLL the programs and plug-ins load, and the ones those load, as far as the toolchain has
# them; the rest are Windows' own.
set(found)
set(queue ${FILES} ${plugin_files})
while(queue)
  list(POP_FRONT queue file)
  execute_process(COMMAND x86_64-w64-mingw32-objdump -p ${file} OUTPUT_VARIABLE dump
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  foreach(import ${imports})
    string(REGEX REPLACE "^DLL Name: *" "" name "${import}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" lower)
    if(DEFINED toolchain_${lower} AND NOT "${toolchain_${lower}}" IN_LIST found)
      list(APPEND found ${toolchain_${lower}})
      list(APPEND queue ${toolchain_${lower}})
    endif()
  endforeach()
endwhile()

set(copies)
foreach(dll ${found})
  list(APPEND copies "${dll}|.")
endforeach()
foreach(file ${FILES})
  if(file MATCHES "^${PREFIX}/bin/")
    list(APPEND copies "${file}|.")
  endif()
endforeach()
foreach(plugin ${plugins})
  get_filename_component(folder ${plugin} DIRECTORY)
  list(APPEND copies "${PREFIX}/plugins/${plugin}|${folder}")
endforeach()

foreach(copy ${copies})
  string(REPLACE "|" ";" parts "${copy}")
  list(GET parts 0 source)
  list(GET parts 1 folder)
  get_filename_component(name ${source} NAME)
  set(target ${DEST}/${folder}/${name})
  if(NOT EXISTS ${target} OR ${source} IS_NEWER_THAN ${target})
    file(COPY ${source} DESTINATION ${DEST}/${folder})
    if(STRIP)
      execute_process(COMMAND ${STRIP} --strip-unneeded ${target} COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endif()
endforeach()
