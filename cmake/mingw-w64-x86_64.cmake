# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix thread model).
#
# Alone, it builds the Qt-free security layer and its tests (make test). With
# -DTELLVANE_WINDOWS_PREFIX=<prefix of scripts/windows-toolchain.sh> it builds the whole program
# against the Qt, OpenSSL, SQLite, curl, GMime and GoogleTest cross-built there (make windows).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TELLVANE_WINDOWS_PREFIX)

if(TELLVANE_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${TELLVANE_WINDOWS_PREFIX})
  # The Windows Qt was built with the host's Qt tools, which the build runs again (moc, rcc).
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
  set(ENV{PKG_CONFIG_LIBDIR} ${TELLVANE_WINDOWS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
else()
  # Static runtime, so the security tests need no MinGW DLLs beside them under Wine.
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()
