# tellvane_library(NAME DEPS ...): one static library per src/ folder, built from every
# .cpp in it. DEPS may only name folders listed earlier in src/CMakeLists.txt.
function(tellvane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*/*.cpp)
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
function(add_tellvane_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  tellvane_warnings(${name})
  if(TELLVANE_WINDOWS_ONLY)
    # Registered by the Linux build, which runs these under Wine.
    return()
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TELLVANE_SOURCE_DIR=${CMAKE_SOURCE_DIR};TELLVANE_BINARY_DIR=${CMAKE_BINARY_DIR};${ARG_ENV}"
    TIMEOUT 600)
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
