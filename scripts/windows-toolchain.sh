#!/usr/bin/env bash
# Cross-builds, from Debian's own source packages, everything the Windows build of Tellvane
# links against: Qt (qtbase), OpenSSL, SQLite, curl (Schannel), zlib + minizip, GoogleTest,
# and GMime with the GLib it needs. The result is one prefix folder of headers, import
# libraries, DLLs, Qt plugins and pkg-config / CMake files, cached outside the clone:
#
#   ${TELLVANE_WINDOWS_CACHE:-~/.cache/tellvane-windows}/<hash of this script>/prefix
#
# Any change to this file changes the hash and so builds a fresh prefix; run again unchanged,
# it finds every part built and does nothing. Downloaded sources are kept beside the hashed
# folders and shared by them. Nothing is fetched except Debian source packages, through apt.
#
#   scripts/windows-toolchain.sh            build the missing parts, print how long each took
#   scripts/windows-toolchain.sh --prefix   print the prefix folder and stop
#
# JOBS sets the parallel jobs (default: every core). While changing this script, a fixed
# TELLVANE_WINDOWS_KEY in place of the hash keeps the parts already built; delete a part's file
# in <cache>/<key>/stamps to build it again.
set -euo pipefail

SCRIPT=$(readlink -f "${BASH_SOURCE[0]}")
HASH=${TELLVANE_WINDOWS_KEY:-$(sha256sum "$SCRIPT" | cut -c1-12)}
CACHE=${TELLVANE_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tellvane-windows}
ROOT=$CACHE/$HASH
PREFIX=$ROOT/prefix
if [ "${1:-}" = "--prefix" ]; then
  echo "$PREFIX"
  exit 0
fi

JOBS=${JOBS:-$(nproc)}
HOST=x86_64-w64-mingw32
CC_WIN=$HOST-gcc-posix
CXX_WIN=$HOST-g++-posix
SOURCES=$CACHE/sources
BUILD=$ROOT/build
STAMPS=$ROOT/stamps
LOGS=$ROOT/logs
TOOLCHAIN=$ROOT/mingw-toolchain.cmake
CROSS_INI=$ROOT/meson-cross.ini
# The host's Qt tools (moc, rcc, uic) build the Windows Qt and everything that uses it, so the
# Windows Qt must be the very version the host has.
HOST_QT_VERSION=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)

for tool in $CC_WIN $CXX_WIN cmake ninja meson autoreconf tclsh dpkg-source apt-get pkg-config; do
  command -v "$tool" >/dev/null || {
    echo "windows-toolchain: $tool is missing; run scripts/install-deps.sh" >&2
    exit 1
  }
done
[ -n "$HOST_QT_VERSION" ] || { echo "windows-toolchain: qt6-base-dev is missing" >&2; exit 1; }

mkdir -p "$SOURCES" "$BUILD" "$STAMPS" "$LOGS" "$PREFIX"/{bin,lib/pkgconfig,include}

# ---------------------------------------------------------------------------------------------
# Source packages. apt runs with a private sources list and package lists under the cache, so
# the machine's own apt configuration is read, never changed: the deb-src entries are derived
# from its deb entries at run time.

APT_DIR=$CACHE/apt
apt_options() {
  echo -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$APT_DIR/sources" \
    -o Dir::State::Lists="$APT_DIR/lists" -o Dir::Cache="$APT_DIR/cache" \
    -o Debug::NoLocking=1 -o APT::Sandbox::User="$(id -un)"
}

write_source_entries() {
  rm -rf "$APT_DIR/sources"
  mkdir -p "$APT_DIR/sources" "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    # deb822: every stanza whose Types has "deb" becomes the same stanza with deb-src.
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         { keep = 0; out = ""
           n = split($0, lines, "\n")
           for (i = 1; i <= n; i++) {
             if (lines[i] ~ /^Types:/) {
               if (lines[i] ~ /[ \t]deb([ \t]|$)/) keep = 1
               lines[i] = "Types: deb-src"
             }
             out = out lines[i] "\n"
           }
           if (keep) printf "%s\n", out }' "$file" >"$APT_DIR/sources/$(basename "$file")"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" >"$APT_DIR/sources/$(basename "$file")"
  done
}

# Downloads NAME's newest source version that the mirrors really hold (a security update may
# be listed before its files are there), into $SOURCES/NAME. WANT narrows it to one version.
fetch_source() {
  local name=$1 want=${2:-}
  local dir=$SOURCES/$name
  if [ -f "$dir/.version" ] && { [ -z "$want" ] || [ "$(cat "$dir/.version")" = "$want" ]; }; then
    return 0
  fi
  local versions version
  # shellcheck disable=SC2046
  versions=$(apt-cache $(apt_options) showsrc --only-source "$name" 2>/dev/null |
    sed -n 's/^Version: //p' | sort -u | sort -r -V)
  [ -n "$want" ] && versions=$want
  for version in $versions; do
    rm -rf "$dir.partial"
    mkdir -p "$dir.partial"
    # shellcheck disable=SC2046
    if (cd "$dir.partial" && apt-get $(apt_options) -qq source --download-only "$name=$version" \
      >/dev/null 2>&1); then
      echo "$version" >"$dir.partial/.version"
      rm -rf "$dir"
      mv "$dir.partial" "$dir"
      echo "    source $name $version"
      return 0
    fi
  done
  rm -rf "$dir.partial"
  echo "windows-toolchain: no downloadable source of $name${want:+ $want}" >&2
  return 1
}

part_sources() {
  write_source_entries
  # shellcheck disable=SC2046
  apt-get $(apt_options) -qq update
  fetch_source qt6-base "$HOST_QT_VERSION"
  local name
  for name in openssl sqlite3 curl zlib minizip googletest libffi pcre2 glib2.0 gmime; do
    fetch_source "$name"
  done
}

# Unpacks NAME with Debian's patches applied into a fresh $BUILD/NAME and prints the folder.
unpack() {
  local name=$1
  rm -rf "${BUILD:?}/$name"
  dpkg-source --no-check -x "$SOURCES/$name"/*.dsc "$BUILD/$name" >/dev/null
  echo "$BUILD/$name"
}

# ---------------------------------------------------------------------------------------------
# Shared settings for the CMake and meson builds below.

write_build_files() {
  cat >"$TOOLCHAIN" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $CC_WIN)
set(CMAKE_CXX_COMPILER $CXX_WIN)
set(CMAKE_RC_COMPILER $HOST-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$HOST $PREFIX)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
EOF
  cat >"$CROSS_INI" <<EOF
[binaries]
c = '$CC_WIN'
cpp = '$CXX_WIN'
ar = '$HOST-ar'
strip = '$HOST-strip'
windres = '$HOST-windres'
pkgconfig = 'pkg-config'

[properties]
pkg_config_libdir = '$PREFIX/lib/pkgconfig'

[built-in options]
c_args = ['-I$PREFIX/include']
c_link_args = ['-L$PREFIX/lib']
cpp_args = ['-I$PREFIX/include']
cpp_link_args = ['-L$PREFIX/lib']

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
}

cmake_cross() {
  cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" "$@"
}

autotools_env() {
  export PKG_CONFIG_LIBDIR=$PREFIX/lib/pkgconfig PKG_CONFIG_PATH=
  export CPPFLAGS="-I$PREFIX/include" LDFLAGS="-L$PREFIX/lib" CC=$CC_WIN CXX=$CXX_WIN
}

# ---------------------------------------------------------------------------------------------
# The parts, in build order.

# Debian's tarball has no win32 makefile; zlib's sources need nothing but a compiler.
part_zlib() {
  local src
  src=$(unpack zlib)
  local objects=()
  local file
  for file in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast \
    inflate inftrees trees uncompr zutil; do
    $CC_WIN -O2 -c "$src/$file.c" -o "$src/$file.o"
    objects+=("$src/$file.o")
  done
  $HOST-ar rcs "$src/libz.a" "${objects[@]}"
  install -m 644 "$src"/zlib.h "$src"/zconf.h "$PREFIX/include/"
  install -m 644 "$src/libz.a" "$PREFIX/lib/"
  cat >"$PREFIX/lib/pkgconfig/zlib.pc" <<EOF
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: zlib
Description: zlib compression library
Version: $(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$src/zlib.h")
Libs: -L\${libdir} -lz
Cflags: -I\${includedir}
EOF
}

# The same minizip as Linux's libminizip-dev, laid out the same way (headers in
# include/minizip, pkg-config name "minizip"), so one find call serves both systems.
part_minizip() {
  local src
  src=$(unpack minizip)
  local objects=()
  local file
  for file in ioapi unzip zip mztools iowin32; do
    $CC_WIN -O2 -I"$PREFIX/include" -c "$src/$file.c" -o "$src/$file.o"
    objects+=("$src/$file.o")
  done
  $HOST-ar rcs "$src/libminizip.a" "${objects[@]}"
  install -m 644 "$src/libminizip.a" "$PREFIX/lib/"
  install -d "$PREFIX/include/minizip"
  install -m 644 "$src"/{crypt,ioapi,iowin32,mztools,unzip,zip}.h "$PREFIX/include/minizip/"
  cat >"$PREFIX/lib/pkgconfig/minizip.pc" <<EOF
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include/minizip

Name: minizip
Description: Minizip zip file manipulation library
Version: $(cat "$SOURCES/minizip/.version")
Requires: zlib
Libs: -L\${libdir} -lminizip
Cflags: -I\${includedir}
EOF
}

part_openssl() {
  local src
  src=$(unpack openssl)
  (cd "$src" && CC=gcc-posix CXX=g++-posix ./Configure mingw64 shared no-tests \
    --cross-compile-prefix=$HOST- --prefix="$PREFIX" --libdir=lib \
    --openssldir="$PREFIX/ssl")
  make -C "$src" -j "$JOBS" build_libs
  make -C "$src" install_dev install_runtime_libs
}

# SQLite's own build makes the single-file amalgamation with the host's tclsh; that file then
# compiles with the flags Debian's package uses, so both systems run the same SQLite.
part_sqlite() {
  local src
  src=$(unpack sqlite3)
  mkdir -p "$src/host"
  (cd "$src/host" && ../configure --disable-tcl && make sqlite3.c sqlite3.h)
  $CC_WIN -O2 -fno-strict-aliasing \
    -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA \
    -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS \
    -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY \
    -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ALLOW_ROWID_IN_VIEW \
    -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_ENABLE_LOAD_EXTENSION -DSQLITE_ENABLE_JSON1 \
    -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS3_TOKENIZER=1 \
    -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_PREUPDATE_HOOK \
    -DSQLITE_ENABLE_SESSION -DSQLITE_ENABLE_STMTVTAB -DSQLITE_MAX_VARIABLE_NUMBER=250000 \
    -c "$src/host/sqlite3.c" -o "$src/host/sqlite3.o"
  $HOST-ar rcs "$PREFIX/lib/libsqlite3.a" "$src/host/sqlite3.o"
  install -m 644 "$src/host/sqlite3.h" "$src/src/sqlite3ext.h" "$PREFIX/include/"
}

# OpenSSL is curl's TLS here as on Linux, so HTTPS verifies certificates the same way on both
# systems (and like the SMTP connection); the program asks for the Windows certificate store's
# roots (CURLSSLOPT_NATIVE_CA). With no bundle or folder compiled in, the host's Linux paths
# cannot leak into the Windows library.
part_curl() {
  local src
  src=$(unpack curl)
  cmake_cross -S "$src" -B "$src/build" -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF \
    -DBUILD_TESTING=OFF -DCURL_USE_OPENSSL=ON -DCURL_USE_SCHANNEL=OFF \
    -DOPENSSL_ROOT_DIR="$PREFIX" -DLIB_EAY="$PREFIX/lib/libcrypto.dll.a" \
    -DSSL_EAY="$PREFIX/lib/libssl.dll.a" -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBSSH2=OFF \
    -DCURL_USE_LIBPSL=OFF -DENABLE_UNICODE=ON
  cmake --build "$src/build" -j "$JOBS"
  cmake --install "$src/build"
  grep -q '#define USE_OPENSSL 1' "$src/build/lib/curl_config.h" || {
    echo "curl was not built with OpenSSL" >&2
    exit 1
  }
}

part_googletest() {
  local src
  src=$(unpack googletest)
  cmake_cross -S "$src" -B "$src/build" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  cmake --build "$src/build" -j "$JOBS"
  cmake --install "$src/build"
}

part_libffi() {
  local src
  src=$(unpack libffi)
  (cd "$src" && autotools_env && ./configure --host=$HOST --prefix="$PREFIX" \
    --disable-shared --enable-static --disable-docs --disable-multi-os-directory &&
    make -j "$JOBS" && make install)
}

part_pcre2() {
  local src
  src=$(unpack pcre2)
  cmake_cross -S "$src" -B "$src/build" -DBUILD_SHARED_LIBS=OFF -DPCRE2_BUILD_PCRE2_8=ON \
    -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF -DPCRE2_SUPPORT_UNICODE=ON
  cmake --build "$src/build" -j "$JOBS"
  cmake --install "$src/build"
}

# GLib and GMime want a gettext. Their messages are never shown to our users, so a libintl
# that hands back the untranslated text is all they get.
part_intl() {
  local dir=$BUILD/intl
  rm -rf "$dir" && mkdir -p "$dir"
  cat >"$dir/libintl.h" <<'EOF'
#pragma once
#include <locale.h>
#ifndef LC_MESSAGES
#define LC_MESSAGES 1729 /* as GNU libintl: the C runtime of Windows has no such category */
#endif
#ifdef __cplusplus
extern "C" {
#endif
/* format_arg, as GNU libintl declares them: callers pass the result as a printf format. */
char* gettext(const char* msgid) __attribute__((format_arg(1)));
char* dgettext(const char* domain, const char* msgid) __attribute__((format_arg(2)));
char* dcgettext(const char* domain, const char* msgid, int category)
    __attribute__((format_arg(2)));
char* ngettext(const char* msgid, const char* plural, unsigned long n)
    __attribute__((format_arg(1), format_arg(2)));
char* dngettext(const char* domain, const char* msgid, const char* plural, unsigned long n)
    __attribute__((format_arg(2), format_arg(3)));
char* dcngettext(const char* domain, const char* msgid, const char* plural, unsigned long n,
                 int category) __attribute__((format_arg(2), format_arg(3)));
char* textdomain(const char* domain);
char* bindtextdomain(const char* domain, const char* dirname);
char* bind_textdomain_codeset(const char* domain, const char* codeset);
#ifdef __cplusplus
}
#endif
EOF
  cat >"$dir/intl.c" <<'EOF'
#include "libintl.h"
char* gettext(const char* msgid) { return (char*)msgid; }
char* dgettext(const char* d, const char* msgid) { (void)d; return (char*)msgid; }
char* dcgettext(const char* d, const char* msgid, int c) { (void)d; (void)c; return (char*)msgid; }
char* ngettext(const char* msgid, const char* plural, unsigned long n) {
  return (char*)(n == 1 ? msgid : plural);
}
char* dngettext(const char* d, const char* msgid, const char* plural, unsigned long n) {
  (void)d; return ngettext(msgid, plural, n);
}
char* dcngettext(const char* d, const char* msgid, const char* plural, unsigned long n, int c) {
  (void)d; (void)c; return ngettext(msgid, plural, n);
}
char* textdomain(const char* domain) { return (char*)(domain ? domain : "messages"); }
char* bindtextdomain(const char* d, const char* dir) { (void)d; return (char*)dir; }
char* bind_textdomain_codeset(const char* d, const char* cs) { (void)d; return (char*)cs; }
EOF
  $CC_WIN -O2 -c "$dir/intl.c" -o "$dir/intl.o"
  $HOST-ar rcs "$PREFIX/lib/libintl.a" "$dir/intl.o"
  install -m 644 "$dir/libintl.h" "$PREFIX/include/"
}

part_glib() {
  local src
  src=$(unpack glib2.0)
  PKG_CONFIG_LIBDIR=$PREFIX/lib/pkgconfig PKG_CONFIG_PATH= meson setup "$src/build" "$src" \
    --cross-file "$CROSS_INI" --prefix "$PREFIX" --libdir lib --buildtype release \
    --wrap-mode nodownload -Dtests=false -Dinstalled_tests=false -Dnls=disabled -Dman=false \
    -Dgtk_doc=false -Dlibmount=disabled -Dselinux=disabled -Dxattr=false -Dsysprof=disabled \
    -Dlibelf=disabled
  ninja -C "$src/build" -j "$JOBS"
  meson install -C "$src/build"
}

# GMime calls iconv itself. GLib's source carries win_iconv, an iconv over the Windows code
# pages; it becomes a small static libiconv here.
part_iconv() {
  local src
  src=$(unpack glib2.0)
  cat >"$src/iconv.h" <<'EOF'
#pragma once
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
typedef void* iconv_t;
iconv_t iconv_open(const char* tocode, const char* fromcode);
int iconv_close(iconv_t cd);
size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf, size_t* outbytesleft);
#ifdef __cplusplus
}
#endif
EOF
  $CC_WIN -O2 -c "$src/glib/win_iconv.c" -o "$src/win_iconv.o"
  $HOST-ar rcs "$PREFIX/lib/libiconv.a" "$src/win_iconv.o"
  install -m 644 "$src/iconv.h" "$PREFIX/include/"
}

part_gmime() {
  local src
  src=$(unpack gmime)
  (
    cd "$src"
    autotools_env
    touch ChangeLog
    autoreconf -fi
    # configure would run this probe on the machine it builds for; it runs under Wine instead.
    $CC_WIN -O2 -I"$PREFIX/include" iconv-detect.c -o iconv-detect.exe -L"$PREFIX/lib" -liconv
    WINEPREFIX=$BUILD/gmime-wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
      /usr/lib/wine/wine64 ./iconv-detect.exe
    [ -s iconv-detect.h ] || { echo "iconv-detect.exe wrote no iconv-detect.h" >&2; exit 1; }
    # pass_all: libtool would otherwise refuse to put the static zlib, iconv and intl into a DLL.
    ac_cv_have_iconv_detect_h=yes lt_cv_deplibs_check_method=pass_all ./configure --host=$HOST --prefix="$PREFIX" --libdir="$PREFIX/lib" \
      --enable-shared --disable-static --disable-crypto --without-libidn --disable-introspection \
      --disable-vala --disable-gtk-doc --with-libiconv=native
    # libtool makes a DLL only when told that the library leaves no symbol undefined.
    make -C util -j "$JOBS"
    make -C gmime -j "$JOBS" LDFLAGS="$LDFLAGS -no-undefined"
    make -C gmime install LDFLAGS="$LDFLAGS -no-undefined"
    [ -f "$PREFIX/bin/libgmime-3.0-0.dll" ] || { echo "libtool made no GMime DLL" >&2; exit 1; }
    make install-pkgconfigDATA
  )
}

part_qt() {
  local src
  src=$(unpack qt6-base)
  mkdir -p "$src/build"
  # Debian's tarball has the bundled wintab and SQLite removed: no tablet events, and the
  # program talks to SQLite itself, so Qt SQL is not built. PCRE2 without its JIT: threads
  # that grew a JIT stack crash on leaving (freeing it) in this build; the interpreter has no
  # such stack.
  (cd "$src/build" && ../configure -xplatform win32-g++ -device-option CROSS_COMPILE=$HOST- \
    -qt-host-path /usr -prefix "$PREFIX" -release -shared -nomake tests -nomake examples \
    -no-opengl -no-dbus -no-icu -no-zstd -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg \
    -qt-harfbuzz -qt-freetype -no-fontconfig -schannel -no-openssl -no-feature-tabletevent \
    -no-feature-sql -no-feature-printsupport -no-feature-concurrent -no-feature-xml \
    -- -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_C_COMPILER=$CC_WIN -DCMAKE_CXX_COMPILER=$CXX_WIN -DCMAKE_C_FLAGS=-DPCRE2_DISABLE_JIT)
  cmake --build "$src/build" --parallel "$JOBS"
  cmake --install "$src/build"
}

# The posix-thread MinGW runtime every C++ DLL above and our own programs load.
part_runtime() {
  local gcc_dir
  gcc_dir=$(dirname "$($CXX_WIN -print-libgcc-file-name)")
  install -m 644 "$gcc_dir/libstdc++-6.dll" "$gcc_dir/libgcc_s_seh-1.dll" \
    "/usr/$HOST/lib/libwinpthread-1.dll" "$PREFIX/bin/"
}

PARTS=(sources zlib minizip openssl sqlite curl googletest libffi pcre2 intl iconv glib gmime
  qt runtime)

# ---------------------------------------------------------------------------------------------

write_build_files
echo "Windows toolchain: $PREFIX (JOBS=$JOBS)"
summary=()
started=$SECONDS
for part in "${PARTS[@]}"; do
  if [ -f "$STAMPS/$part" ]; then
    summary+=("$(printf '  %-11s built before (%ss)' "$part" "$(cat "$STAMPS/$part")")")
    continue
  fi
  echo "  building $part ..."
  begin=$SECONDS
  # A subshell of its own, so that set -e holds inside the part (it would not in an if).
  set +e
  (
    set -e
    "part_$part"
  ) >"$LOGS/$part.log" 2>&1
  status=$?
  set -e
  if [ $status -ne 0 ]; then
    echo "windows-toolchain: $part failed; the last lines of $LOGS/$part.log:" >&2
    tail -n 40 "$LOGS/$part.log" >&2
    exit 1
  fi
  took=$((SECONDS - begin))
  grep '^    source ' "$LOGS/$part.log" || true
  echo "  $part done in ${took}s"
  echo "$took" >"$STAMPS/$part"
  summary+=("$(printf '  %-11s %ss' "$part" "$took")")
  rm -rf "${BUILD:?}" && mkdir -p "$BUILD"
done
rm -rf "$BUILD"
# Older hashes are older versions of this script: nothing uses their prefixes any more.
if [ -z "${TELLVANE_WINDOWS_KEY:-}" ]; then
  for old in "$CACHE"/*/; do
    old=${old%/}
    case $(basename "$old") in
      sources | apt | "$HASH") ;;
      *) if [ -d "$old/prefix" ]; then rm -rf "$old"; fi ;;
    esac
  done
fi
printf '%s\n' "Windows toolchain ready in $((SECONDS - started))s:" "${summary[@]}"
