# Instrumented builds, each in a folder of its own:
#   TELLVANE_SANITIZE=address  the whole build under AddressSanitizer + UndefinedBehaviorSanitizer
#   TELLVANE_SANITIZE=thread   the whole build under ThreadSanitizer
#   TELLVANE_FUZZ=ON           clang only: the libraries that read outside input, instrumented for
#                              libFuzzer, plus the fuzz/ targets; nothing else is configured
# Only our own code is instrumented; the system's Qt, glib and OpenSSL are not.
set(TELLVANE_SANITIZE "" CACHE STRING "Sanitizer for the whole build: address or thread")
set_property(CACHE TELLVANE_SANITIZE PROPERTY STRINGS "" address thread)
option(TELLVANE_FUZZ "Build the libFuzzer targets in fuzz/ (clang)" OFF)

# Undefined behaviour stops the process, so a test or a fuzz run cannot pass over it.
set(tellvane_ubsan -fsanitize=undefined -fno-sanitize-recover=undefined)

if(TELLVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TELLVANE_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  if(TELLVANE_SANITIZE)
    message(FATAL_ERROR "TELLVANE_FUZZ already runs under ASan + UBSan; leave TELLVANE_SANITIZE empty")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address ${tellvane_ubsan} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address ${tellvane_ubsan})
elseif(TELLVANE_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address ${tellvane_ubsan} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address ${tellvane_ubsan})
elseif(TELLVANE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(TELLVANE_SANITIZE)
  message(FATAL_ERROR "TELLVANE_SANITIZE must be address or thread, not '${TELLVANE_SANITIZE}'")
endif()
