#!/usr/bin/env bash
# The Debian package of a plain build folder: tools/package.sh makes it; its
# files are the ones it must hold (the programs on the PATH, the private
# folder with the modules and the built bundle, every example printer and
# doc of the checkout, the man pages, the desktop entry, copyright and
# changelog), all under /usr; unpacked into a folder of its own, its pde-host
# finds the bundle, the example printer and the page's assets beside itself
# from any working folder; lintian, when installed, reports no error.
#
#   tests/package/package-test.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package-test: $*" >&2; exit 1; }

deb=$("$root/tools/package.sh" --build "$build" --output "$work" | tail -n 1)
[ -f "$deb" ] || fail "tools/package.sh's last line is no package: $deb"
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | sort >"$work/files"

lib=/usr/lib/print-settings-pane
share=/usr/share/print-settings-pane
doc=/usr/share/doc/print-settings-pane
wanted=(/usr/bin/pde-host /usr/bin/pde-bundle /usr/bin/pde-corpus
  $lib/pde-host $lib/pde-bundle $lib/pde-corpus $lib/pde-host-http.so $lib/pde-page-text.so $lib/libplatform.so
  $lib/open-dialog $lib/VQPSSPDE01.plugin/Contents/Info.plist $lib/VQPSSPDE01.plugin/Contents/MacOS/PrintSetting.so
  $lib/VQPSSPDE01.plugin/Contents/Resources/English.lproj/PrintSetting.nib $lib/VQPSSPDE01.plugin/Contents/Resources/VQLG.png
  /usr/share/man/man1/pde-host.1.gz /usr/share/man/man1/pde-bundle.1.gz /usr/share/man/man1/pde-corpus.1.gz
  /usr/share/applications/print-settings-pane.desktop $doc/copyright $doc/changelog.gz $doc/README.md
  $share/web/index.html $share/web/app.js)
for file in "$root"/examples/*.ppd "$root"/examples/*.plist; do wanted+=("$share/examples/$(basename "$file")"); done
for file in "$root"/docs/*; do wanted+=("$doc/docs/$(basename "$file")"); done
for file in "$root"/Resources/*.lproj/Localizable.strings; do
  wanted+=("$lib/VQPSSPDE01.plugin/Contents/Resources/${file#"$root"/Resources/}")
done
for file in "${wanted[@]}"; do
  grep -qxF "$file" "$work/files" || fail "the package lacks $file"
done
outside=$(grep -v -e '^/usr$' -e '^/usr/' -e '^/$' -e '^$' "$work/files" || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"

# Unpacked anywhere, the programs find their own files beside themselves.
dpkg-deb -x "$deb" "$work/root"
mkdir "$work/elsewhere"
cd "$work/elsewhere"
summary=$("$work/root/usr/bin/pde-host" --json summary)
grep -qF "\"bundle\": \"$work/root$lib/VQPSSPDE01.plugin\"" <<<"$summary" ||
  fail "pde-host did not take the packaged bundle: $summary"
grep -qF "\"ppd\": \"$work/root$share/examples/VelqoLP7200.ppd\"" <<<"$summary" ||
  fail "pde-host did not take the packaged example printer: $summary"
pane=$("$work/root/usr/bin/pde-host" --ppd "$work/root$share/examples/VelqoLP9600.ppd" show)
grep -q 'Format du papier (PageSize):' <<<"$pane" || fail "pde-host --ppd <packaged example> show drew no pane: $pane"
"$work/root/usr/bin/pde-bundle" --output "$work/My.plugin" "$work/root$share/examples/VelqoLP9600.ppd" >/dev/null
[ -f "$work/My.plugin/Contents/MacOS/PrintSetting.so" ] || fail "pde-bundle made no bundle from the packaged one"
"$work/root/usr/bin/pde-host" serve --port 0 >"$work/serve.out" 2>&1 &
server=$!
for _ in $(seq 600); do grep -q '^Serving the print dialog at ' "$work/serve.out" && break; sleep 0.1; done
url=$(sed -n 's/^Serving the print dialog at //p' "$work/serve.out")
page=$(curl -sf "$url" 2>/dev/null || python3 -c "import sys, urllib.request; print(urllib.request.urlopen(sys.argv[1]).read().decode())" "$url")
kill -TERM "$server"
wait "$server" || fail "the packaged pde-host serve did not stop cleanly: $(cat "$work/serve.out")"
case $page in *'id="print"'*) ;; *) fail "the packaged pde-host served no page at $url: $page" ;; esac

if command -v lintian >/dev/null 2>&1; then
  lintian --tag-display-limit 0 "$deb" >"$work/lintian.out" 2>&1 || true
  if grep -q '^E: ' "$work/lintian.out"; then fail "lintian: $(cat "$work/lintian.out")"; fi
  cat "$work/lintian.out"
else
  echo "package-test: lintian is not installed; its check is left out"
fi
echo "package-test: $(wc -l <"$work/files") entries as wanted, the unpacked programs find their files"
