#!/usr/bin/env bash
# Installs the Debian packages the build, the host and the tests need, when
# any is missing.  Safe to run again: it installs nothing that is present.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  # The test command's builds: Ninja, and LLVM's linker for every program.
  ninja-build lld
  # liblzma: the corpus unpacks the vendor driver programs' xz archives.
  libcups2-dev libxml2-dev libpng-dev liblzma-dev
  nlohmann-json3-dev libcli11-dev
  # pde-host's interactive prompt: line editing, history and completion.
  libedit-dev
  googletest libgtest-dev libbenchmark-dev
  # libFuzzer and the sanitizer runtimes for fuzz/, the static analyser and the formatter.
  clang libclang-rt-14-dev cppcheck clang-format
  # Real vendor PPDs for the sample tests, reached through their CUPS driver programs.
  openprinting-ppds printer-driver-postscript-hp
  # A CUPS scheduler of the tests' own, its PostScript filter and lpadmin.
  cups cups-filters
  # An IPP Everywhere printer for the driverless queue tests, and the private bus its DNS-SD code wants.
  cups-ipp-utils dbus-daemon
  # pde-host serve: its HTTP server, and the browser and node for its browser tests.
  libmicrohttpd-dev chromium nodejs
  # The page's document: its kind told by its content (libmagic), and its first sheet's
  # preview drawn by poppler (PDF) and ghostscript (PostScript) under util-linux's prlimit.
  libmagic-dev poppler-utils ghostscript util-linux
  # pde-bundle lays rows out from their texts' widths in the page's font, measured
  # with fontconfig, FreeType and HarfBuzz.
  libfontconfig-dev libfreetype-dev libharfbuzz-dev
  # Glyphs for every script of the vendor PPDs' texts in the page: Latin, Greek and
  # Cyrillic (DejaVu, which chromium brings), Japanese, Korean and Chinese, simplified
  # and traditional (Noto Sans/Serif CJK: one collection of all four). The page's
  # own font is DejaVu Sans in four styles: its oblique faces are in -extra.
  fonts-dejavu-core fonts-dejavu-extra fonts-noto-cjk
  # Where a run's heap peak goes, for the benchmarks' memory rows: heaptrack, and valgrind's massif.
  heaptrack valgrind
  # tools/package.sh: the Debian package's tools, its man pages made from the
  # programs' --help, and the package's check.
  dpkg-dev fakeroot help2man lintian
)
# npm comes with some builds of nodejs; Debian's own nodejs needs the npm package.
if ! command -v npm >/dev/null 2>&1; then packages+=(npm); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
