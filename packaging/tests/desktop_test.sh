#!/usr/bin/env bash
# The menu entry, the AppStream data and the icons, checked with the tools the desktops use.
# Usage: desktop_test.sh SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail
src=$1 build=$2 version=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh installs it)"
done

desktop=$src/packaging/org.zv3840.eval.desktop
metainfo=$build/packaging/org.zv3840.eval.metainfo.xml

# Anything desktop-file-validate says is a warning or an error.
said=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $said"
[[ -z $said ]] || fail "desktop-file-validate: $said"
appstreamcli validate --no-net --no-color "$metainfo" || fail "appstreamcli validate"

# One identity: the metainfo launches the desktop file, both name the icon that is installed.
key() { sed -n "s/^$1=//p" "$desktop" | head -1; }
grep -q '<launchable type="desktop-id">org.zv3840.eval.desktop</launchable>' "$metainfo" ||
    fail "the metainfo does not launch org.zv3840.eval.desktop"
[[ $(key Icon) == zv3840 ]] || fail "Icon=$(key Icon)"
grep -q '<icon type="stock">zv3840</icon>' "$metainfo" || fail "the metainfo's icon is not zv3840"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"
# Every Exec runs the window with options it takes. The command line reads them the same way
# and says 2 for a usage error (3 is a port that is not there, 0 the simulated bus).
while read -r exec; do
    set -- $exec
    [[ $1 == zv3840-eval ]] || fail "Exec=$exec does not run zv3840-eval"
    status=0
    out=$("$build/cli/zv3840" "${@:2}" read-id 2>&1) || status=$?
    [[ $status != 2 ]] || fail "Exec=$exec: $out"
done < <(sed -n 's/^Exec=//p' "$desktop")

# The icon: the SVG, and each PNG at its size (width and height from the PNG header).
icons=$build/app/icons/hicolor
for size in 16 22 24 32 48 64 128 256; do
    png=$icons/${size}x${size}/apps/zv3840.png
    [[ -f $png ]] || fail "no $png"
    [[ $(head -c 8 "$png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] || fail "$png is no PNG"
    dims=$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ' | sed 's/^ //')
    read -r w3 w2 w1 w0 h3 h2 h1 h0 <<< "$dims"
    w=$(( (w3 << 24) | (w2 << 16) | (w1 << 8) | w0 ))
    h=$(( (h3 << 24) | (h2 << 16) | (h1 << 8) | h0 ))
    [[ $w == "$size" && $h == "$size" ]] || fail "$png is ${w}x$h"
done
grep -q '<svg' "$src/packaging/zv3840.svg" || fail "zv3840.svg is no SVG"
echo "1 passed, 0 failed"
