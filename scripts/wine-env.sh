# Sourced by the scripts that run Windows programs: `wine_env PREFIX` sets WINE to Debian's
# wine64 and exports the environment of the private prefix PREFIX. Wine then sees no font of
# this machine but those the prefix holds (scripts/wine-prefix.sh puts them there): a face
# another package installed (fonts-urw-base35 came with ImageMagick) would otherwise stand in
# for a missing glyph, with other metrics, and the pages' pictures would differ from machine
# to machine.
wine_env() {
  WINE=/usr/lib/wine/wine64 # Debian puts no wine64 on the PATH
  [ -x "$WINE" ] || { echo "wine64 is missing: run scripts/install-deps.sh" >&2; exit 1; }
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export FONTCONFIG_FILE=$1/fontconfig/fonts.conf
}
