#!/usr/bin/env bash
# Builds the Debian package from a built tree, unpacks it into a scratch root and checks what a
# desktop needs of it: the program, the desktop entry and metainfo under the application id, the
# icon in every size, the copyright, changelog and manual page Debian asks for, dependencies that
# name the runtime packages of every library the program links and no development package; and
# lintian, Debian's package checker, finds no error and no warning.
# Usage: package_test.sh <build-dir> <app-id> <version> <scratch-dir>
set -euo pipefail
build=$1 id=$2 version=$3 scratch=$4

fail() {
  echo "package_test: $*" >&2
  exit 1
}

rm -rf "$scratch"
mkdir -p "$scratch/out" "$scratch/root"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
debs=("$scratch"/out/vellum_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one vellum_*.deb in $scratch/out"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vellum ] || fail "package name is '$(field Package)', not vellum"
[ "$(field Version)" = "$version" ] || fail "version is '$(field Version)', not $version"
[ "$(field Section)" = utils ] || fail "section is '$(field Section)', not utils"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
[ -n "$(field Description)" ] || fail "no description"
[ "$(basename "$deb")" = "vellum_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "file name $(basename "$deb") is not package_version_architecture.deb"

dpkg -x "$deb" "$scratch/root"
root=$scratch/root
expected=(
  usr/bin/vellum
  "usr/share/applications/$id.desktop"
  "usr/share/metainfo/$id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$id.svg"
  usr/share/doc/vellum/copyright
  usr/share/doc/vellum/changelog.gz
  usr/share/man/man1/vellum.1.gz
)
for size in 16 32 48 256; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for f in "${expected[@]}"; do
  [ -f "$root/$f" ] || fail "the package lacks /$f"
done
[ -x "$root/usr/bin/vellum" ] || fail "/usr/bin/vellum is not executable"
for size in 16 32 48 256; do
  got=$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
  [ "$got" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $got"
done
# Nothing outside /usr, and nothing but the listed files (a stray install rule shows here).
extra=$(cd "$root" && find . -type f | sed 's|^\./||' | sort |
        comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$extra" ] || fail "unexpected files in the package: $extra"

# The desktop entry as installed starts the installed program with the installed icon, and the
# metainfo points at it.
desktop=$root/usr/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "the installed desktop entry does not validate"
exec_cmd=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$root/usr/bin/$exec_cmd" ] || fail "Exec=$exec_cmd is not a program in /usr/bin"
# Qt names the window's class after the program; the desktop matches the window to the entry by it.
wmclass=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[ "$wmclass" = "$exec_cmd" ] || fail "StartupWMClass=$wmclass, expected $exec_cmd"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ "$icon" = "$id" ] || fail "Icon=$icon, expected $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
  "$root/usr/share/metainfo/$id.metainfo.xml" || fail "the metainfo does not launch $id.desktop"

# Dependencies: every library the program needs comes from a package the Depends field names.
depends=$(field Depends)
echo "Depends: $depends"
names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/:any//; s/[[:space:]]//g' | grep -v '^$')
grep -qx 'libqt6widgets6' <<<"$names" || fail "Depends lacks libqt6widgets6"
if grep -- '-dev$' <<<"$names"; then fail "Depends names a development package"; fi
needed=$(objdump -p "$root/usr/bin/vellum" | awk '$1 == "NEEDED" { print $2 }')
[ -n "$needed" ] || fail "objdump found no NEEDED entries in the program"
for lib in $needed; do
  # Every reader takes its whole input: an early exit would end the writer with SIGPIPE.
  path=$(ldconfig -p | awk -v l="$lib" '$1 == l && !found { print $NF; found = 1 }')
  [ -n "$path" ] || fail "$lib, needed by the program, is not installed here"
  owner=
  # dpkg knows a file by the path its package ships, which merged /usr may hide behind a link.
  for candidate in "$(readlink -f "$path")" "$path"; do
    if out=$(dpkg -S "$candidate" 2>/dev/null); then
      owner=$(sed -n '1s/:.*//p' <<<"$out")
      break
    fi
  done
  [ -n "$owner" ] || fail "no package owns $path ($lib)"
  grep -qx "$owner" <<<"$names" || fail "$lib comes from $owner, which Depends does not name"
done
# On a Wayland session the program runs natively only with Qt's Wayland plugin, which the package
# suggests.
grep -qw 'qt6-wayland' <<<"$(field Suggests)" || fail "Suggests does not name qt6-wayland"

# The manual page formats without a complaint, and Debian's checker passes the package.
man_warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l \
                 "$root/usr/share/man/man1/vellum.1.gz" 2>&1 >/dev/null)
[ -z "$man_warnings" ] || fail "the manual page formats with warnings: $man_warnings"
lintian_out=$(lintian --tag-display-limit 0 --fail-on error,warning "$deb" 2>&1) ||
  fail "lintian: $lintian_out"
if grep -E '^[EW]: ' <<<"$lintian_out"; then fail "lintian reports errors or warnings"; fi

echo "package_test: $(basename "$deb") holds ${#expected[@]} files; its dependencies cover: $(echo $needed)"
