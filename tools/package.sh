#!/usr/bin/env bash
# Makes the Debian package of the programs, the built bundle, the example
# printers and the docs from a build folder, and prints the package's path on
# its last line.
#
#   tools/package.sh [--build DIR] [--output DIR]
#
# --build: a plain build folder (default build/, configured and built here
# when it has no programs yet); --output: where the .deb goes (default: the
# build folder). What goes where is packaging/Install.cmake; the package's
# dependencies come from dpkg-shlibdeps, its man pages from the programs'
# --help through help2man. Needs dpkg-dev, fakeroot and help2man (tools/setup.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
output=
while (($#)); do
  case $1 in
    --build) build=$(realpath -m "$2"); shift 2 ;;
    --output) output=$(realpath -m "$2"); shift 2 ;;
    *) echo "usage: tools/package.sh [--build DIR] [--output DIR]" >&2; exit 2 ;;
  esac
done
output=${output:-$build}
for tool in dpkg-deb dpkg-shlibdeps help2man; do
  command -v "$tool" >/dev/null || { echo "package: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done

if [ ! -x "$build/Host/pde-host" ]; then
  CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja} cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"${PANE_JOBS:-$(nproc)}" --target pde-host pde-bundle pde-corpus
fi
if ! grep -q '^PANE_SANITIZER:STRING=none$' "$build/CMakeCache.txt"; then
  echo "package: $build is a sanitizer build; package a plain one" >&2
  exit 1
fi

name=print-settings-pane
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
maintainer="Print Settings pane maintainers <maintainers@users.noreply.c-seed-7422bcc8.example>"
# The package's dates are the last commit's, so that the same tree packs the same.
epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH=$epoch
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
mkdir -p "$stage/DEBIAN"

DESTDIR=$stage cmake --install "$build" --prefix /usr --strip >/dev/null
lib=$stage/usr/lib/$name
doc=$stage/usr/share/doc/$name

# A man page for each program, from its --help.
mkdir -p "$stage/usr/share/man/man1"
declare -A summaries=(
  [pde-host]="a print dialog that loads the print settings pane and plays it against a PPD"
  [pde-bundle]="make a copy of the print settings pane's bundle that serves the printers of given PPDs"
  [pde-corpus]="run the print settings pane over many PPDs and report how each went"
)
for program in pde-host pde-bundle pde-corpus; do
  help2man --no-info --no-discard-stderr --version-string="$version" --name="${summaries[$program]}" \
    --output="$work/$program.1" "$lib/$program"
  gzip -9n -c "$work/$program.1" >"$stage/usr/share/man/man1/$program.1.gz"
done

# The copyright and the changelog every Debian package carries.
cp "$root/packaging/copyright" "$doc/copyright"
{
  echo "$name ($version) unstable; urgency=medium"
  echo
  echo "  * The print settings pane, its host pde-host, pde-bundle and pde-corpus."
  echo "    The changes of each release are in CHANGES.md beside this file."
  echo
  echo " -- $maintainer  $(date -R -u -d "@$epoch")"
} | gzip -9n >"$doc/changelog.gz"
gzip -9n "$doc/CHANGES.md"

# Every file read-only for others, programs and folders executable.
find "$stage" -type d -exec chmod 755 {} +
find "$stage/usr" -type f -exec chmod 644 {} +
chmod 755 "$lib/pde-host" "$lib/pde-bundle" "$lib/pde-corpus" "$lib/open-dialog"
find "$stage" -exec touch -h -d "@$epoch" {} +

# The libraries the programs link, as Debian packages: dpkg-shlibdeps reads
# them from a control file of its own; the package's private libraries are
# its own and need no package.
mkdir -p "$work/shlibs/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" >"$work/shlibs/debian/control"
elves=()
while IFS= read -r -d '' file; do
  if [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ]; then elves+=("$file"); fi
done < <(find "$stage/usr/lib" -type f -print0)
depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O -l"$lib" --ignore-missing-info "${elves[@]}" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')

installed_size=$(du -sk --apparent-size "$stage/usr" | cut -f1)
cat >"$stage/DEBIAN/control" <<EOF
Package: $name
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $installed_size
Depends: $depends, fonts-dejavu-core, fonts-dejavu-extra
Recommends: xdg-utils, chromium | www-browser
Suggests: cups, openprinting-ppds, printer-driver-postscript-hp
Section: utils
Priority: optional
Description: print settings pane for PostScript printers, with its print dialog
 The print dialog extension of Velqo's PostScript printers, a plug-in
 bundle that shows a PPD's options as popups and check boxes, marks
 the PPD's UIConstraints conflicts, holds Print back while one remains
 and offers the changes that clear it.
 .
 pde-host is a print dialog that loads the bundle and plays it against
 a PPD file or a CUPS queue, on a terminal, as JSON, or as a web page
 (pde-host serve); pde-bundle makes a bundle for the printers of other
 PPDs; pde-corpus runs the pane over many PPDs. The example printers'
 PPDs are in /usr/share/print-settings-pane/examples.
EOF
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

mkdir -p "$output"
deb=$output/${name}_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "package: $(dpkg-deb -c "$deb" | wc -l) entries, $(du -k "$deb" | cut -f1) kB"
echo "$deb"
