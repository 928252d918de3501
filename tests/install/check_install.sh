#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that the desktop finds everything
# there: the program, its resources, the application-menu entry, the icon and the .skeinly
# project type, with the MIME cache built when the tool is on this machine.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/skeinly \
         share/applications/skeinly.desktop \
         share/icons/hicolor/scalable/apps/skeinly.svg \
         share/mime/packages/skeinly.xml \
         share/skeinly/resources/intro.mp4; do
  [[ -e "$prefix/$f" ]] || fail "$f is not installed"
done
[[ -x "$prefix/bin/skeinly" ]] || fail "bin/skeinly is not executable"

# The entry names the program, its icon and the project type.
desktop=$prefix/share/applications/skeinly.desktop
grep -qx 'Exec=skeinly %F' "$desktop" || fail "the entry does not start skeinly with files"
grep -qx 'Icon=skeinly' "$desktop" || fail "the entry names no icon"
grep -q '^MimeType=.*application/x-skeinly-project;' "$desktop" || fail "the entry does not open projects"
grep -q 'pattern="\*.skeinly"' "$prefix/share/mime/packages/skeinly.xml" || fail "the type has no *.skeinly glob"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the entry"
fi
if command -v update-mime-database >/dev/null; then
  grep -q 'application/x-skeinly-project:\*\.skeinly' "$prefix/share/mime/globs2" || fail "the MIME cache does not know *.skeinly"
fi
if command -v update-desktop-database >/dev/null; then
  grep -q 'application/x-skeinly-project=skeinly.desktop' "$prefix/share/applications/mimeinfo.cache" || fail "the desktop cache does not offer Skeinly"
fi
# A staged install (as packages build) leaves the caches alone.
stage=$(mktemp -d)
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
[[ -e "$stage/usr/share/mime/packages/skeinly.xml" ]] || fail "the staged install misses the type"
[[ ! -e "$stage/usr/share/mime/globs2" ]] || fail "the staged install wrote the MIME cache"
rm -rf "$stage"
echo "installed and found"
