#!/usr/bin/env bash
# Pictures of every page as a Windows user sees them, light and dark: the grab tests of the
# Windows build once more, under Wine with Qt's real "windows" platform on a virtual screen
# (the test suite itself runs offscreen), so the text is laid out with the prefix's Windows
# fonts through the Windows font engine.
#
#   scripts/windows-grabs.sh BUILD_DIR      pictures in BUILD_DIR/test-output/ui-windows/
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" bash "${BASH_SOURCE[0]}" "$@"
fi

out=$build/test-output/ui-windows
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out"

export TELLVANE_SOURCE_DIR="Z:$(cd "$here/.." && pwd)" TELLVANE_BINARY_DIR="Z:$work"
run() {
  "$here/run-wine-test.sh" "$build/wineprefix" "$build/bin/$1.exe" --gtest_filter="$2"
}
run window_test 'WindowTest.GrabsOfTheFrame*'
run pages_grab_test '*'
run wizard_test 'WizardTest.GrabsOfEveryStep*'

cp "$work"/test-output/ui/*.png "$out/"
for picture in "$work"/test-output/wizard/*.png; do
  cp "$picture" "$out/wizard_$(basename "$picture")"
done
echo "windows-grabs: $(ls "$out" | wc -l) pictures in $out"
