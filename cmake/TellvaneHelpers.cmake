# tellvane_library(NAME DEPS ...): one static library per src/ folder, built from every
# .cpp in it and its subfolders, except the other system's: posix/ holds what only Linux
# builds, windows/ what only Windows builds. DEPS may only name folders listed earlier in
# src/CMakeLists.txt.
function(tellvane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*/*.cpp)
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "/posix/[^/]*$")
  else()
    list(FILTER sources EXCLUDE REGEX "/windows/[^/]*$")
  endif()
  if(sources)
    add_library(tellvane_${name} STATIC ${sources})
    target_include_directories(tellvane_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(tellvane_${name} PUBLIC ${ARG_DEPS})
    tellvane_warnings(tellvane_${name})
  else()
    add_library(tellvane_${name} INTERFACE)
    target_include_directories(tellvane_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(tellvane_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

function(tellvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TELLVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# add_tellvane_test(NAME SOURCES ... LIBS ...): one executable per test file, run by CTest
# with a private HOME and LOCALAPPDATA so no test touches the user's real data.
#
# The Windows build runs each one under Wine (CMAKE_CROSSCOMPILING_EMULATOR). Wine passes no
# QT_* variable to a Windows program; WINEQT_* reaches it as QT_*. A test listed in
# TELLVANE_WINDOWS_UNAVAILABLE (tests/CMakeLists.txt, with the reason) is not built for Windows.
function(add_tellvane_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV" ${ARGN})
  if(WIN32 AND NOT TELLVANE_WINDOWS_ONLY AND "${name}" IN_LIST TELLVANE_WINDOWS_UNAVAILABLE)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  tellvane_warnings(${name})
  if(TELLVANE_WINDOWS_ONLY)
    # Registered by the Linux build, which runs these under Wine.
    return()
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(WIN32)
    tellvane_windows_manifest(${name})
    tellvane_windows_test_properties(${name} "${ARG_ENV}")
    return()
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TELLVANE_SOURCE_DIR=${CMAKE_SOURCE_DIR};TELLVANE_BINARY_DIR=${CMAKE_BINARY_DIR};${ARG_ENV}"
    TIMEOUT 600)
endfunction()

# The program's manifest for a Windows test or tool, so that it runs as the program does:
# above all with UTF-8 as the code page of narrow file names and environment values.
function(tellvane_windows_manifest target)
  set(TELLVANE_RC_NAME ${target})
  set(TELLVANE_RC_VERSION_DOTS 1.0.0.0)
  set(dir ${CMAKE_BINARY_DIR}/manifests)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/tellvane.manifest.in
                 ${dir}/${target}.manifest @ONLY)
  set(manifest ${dir}/${target}.manifest)
  file(CONFIGURE OUTPUT ${dir}/${target}.rc CONTENT "1 24 \"@manifest@\"\n" @ONLY)
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
endfunction()

# The environment of a test under Wine: Windows paths (the prefix maps Z: to /), Qt's offscreen
# platform with the prefix's fonts, and the exclusions of tests/windows.cmake. A test listed in
# TELLVANE_WINDOWS_POLISH_PATHS runs a second time, in a prefix whose LOCALAPPDATA and temporary
# folder have Polish letters and spaces in their path.
function(tellvane_windows_test_properties name env)
  set(environment "WINEQT_QPA_PLATFORM=offscreen;WINEQT_QPA_FONTDIR=C:/windows/Fonts;TELLVANE_SOURCE_DIR=Z:${CMAKE_SOURCE_DIR};TELLVANE_BINARY_DIR=Z:${CMAKE_BINARY_DIR};${env}")
  if(DEFINED TELLVANE_WINDOWS_SKIP_${name})
    string(REPLACE ";" "" skipped "${TELLVANE_WINDOWS_SKIP_${name}}")
    list(APPEND environment "GTEST_FILTER=-${skipped}")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 900)
  if("${name}" IN_LIST TELLVANE_WINDOWS_POLISH_PATHS)
    add_test(NAME ${name}_polish_paths
      COMMAND ${CMAKE_SOURCE_DIR}/scripts/run-wine-test.sh ${CMAKE_BINARY_DIR}/wineprefix-polish
              $<TARGET_FILE:${name}>)
    set_tests_properties(${name}_polish_paths PROPERTIES
      ENVIRONMENT "${environment};TELLVANE_WINE_POLISH=1" TIMEOUT 900)
  endif()
endfunction()

# tellvane_folder_tests(LIBS ...): every *_test.cpp in the current folder becomes one test.
function(tellvane_folder_tests)
  cmake_parse_arguments(ARG "" "" "LIBS;ENV" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(test ${tests})
    get_filename_component(name ${test} NAME_WE)
    add_tellvane_test(${name} SOURCES ${test} LIBS ${ARG_LIBS} ENV ${ARG_ENV})
  endforeach()
endfunction()
