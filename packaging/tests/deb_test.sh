#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack, unpacked into a scratch root and run from
# there with a clean environment, no display and the system's libraries only.
# Usage: deb_test.sh SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail
src=$1 build=$2 version=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps readelf ldd man; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh installs it)"
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zv3840-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
    { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
deb=$scratch/out/zv3840_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "no $deb: $(ls "$scratch/out")"

# The dependencies are the libraries the programs link, computed, with versions.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6; do
    [[ ", $depends" == *", $lib (>= "[0-9]* ]] || fail "Depends lacks $lib: $depends"
done

# Exactly these files, all under /usr.
expected=(
    usr/bin/zv3840 usr/bin/zv3840-eval usr/bin/zv3840-serial-emu
    usr/share/applications/org.zv3840.eval.desktop
    usr/share/bash-completion/completions/zv3840
    usr/share/bash-completion/completions/zv3840-eval
    usr/share/bash-completion/completions/zv3840-serial-emu
    usr/share/icons/hicolor/scalable/apps/zv3840.svg
    usr/share/man/man1/zv3840.1.gz usr/share/man/man1/zv3840-eval.1.gz
    usr/share/man/man1/zv3840-serial-emu.1.gz
    usr/share/metainfo/org.zv3840.eval.metainfo.xml
    usr/share/zv3840/zv3840help.txt
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/zv3840.png")
done
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort)
want=$(printf '%s\n' "${expected[@]}" | sort)
[[ $files == "$want" ]] || fail "files differ:$(diff <(echo "$want") <(echo "$files") || true)"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
cmp -s "$src/app/zv3840help.txt" "$root/usr/share/zv3840/zv3840help.txt" ||
    fail "the installed help text differs from app/zv3840help.txt"

# Every library from the system: no path kept into the build, none missing.
for program in zv3840 zv3840-eval zv3840-serial-emu; do
    binary=$root/usr/bin/$program
    if readelf -d "$binary" | grep -qE 'RPATH|RUNPATH'; then
        fail "$program keeps a library path: $(readelf -d "$binary" | grep -E 'RPATH|RUNPATH')"
    fi
    libs=$(env -i PATH=/usr/bin:/bin ldd "$binary")
    if grep -q 'not found' <<< "$libs"; then fail "$program: $libs"; fi
    if grep '=>' <<< "$libs" | grep -vqE '=> /(usr/)?lib'; then fail "$program: $libs"; fi
done

# As a job runner starts them: a clean environment, no display.
run() { env -i PATH=/usr/bin:/bin HOME="$scratch/home" LANG=C.UTF-8 "$@"; }
bin=$root/usr/bin
[[ $(run "$bin/zv3840" --version) == "zv3840 $version" ]] || fail "zv3840 --version"
[[ $(run "$bin/zv3840" --adapter sim search) == DEABCDEF12345609 ]] ||
    fail "zv3840 --adapter sim search"
record=$(run "$bin/zv3840" --adapter sim --json read-id)
[[ $record == *'"rom_id":"DEABCDEF12345609"'* && $record == *'"status":0'* ]] ||
    fail "zv3840 --json read-id: $record"
[[ $(run "$bin/zv3840-eval" --version) == "zv3840-eval (zv3840 Evaluation Software) $version" ]] ||
    fail "zv3840-eval --version"
[[ $(run "$bin/zv3840-serial-emu" --version) == "zv3840-serial-emu $version" ]] ||
    fail "zv3840-serial-emu --version"
for program in zv3840 zv3840-eval zv3840-serial-emu; do
    run "$bin/$program" --help | grep -q '^Usage: ' || fail "$program --help"
done
# A mistake is refused before any window system starts, display or not.
set +e
run "$bin/zv3840-eval" --adapter nonsense >/dev/null 2>"$scratch/err"
status=$?
set -e
[[ $status == 2 ]] && grep -q -- '--adapter' "$scratch/err" ||
    fail "zv3840-eval --adapter nonsense: exit $status, $(cat "$scratch/err")"

# The manual pages as installed.
for page in "$root"/usr/share/man/man1/*.1.gz; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "$(basename "$page"): $warnings"
done
echo "1 passed, 0 failed"
