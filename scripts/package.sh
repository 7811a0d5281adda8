#!/usr/bin/env bash
# Makes every package into dist/: the Debian package from the linux preset
# and the Windows ZIPs from win64 and win32, each with CPack from the
# preset's build (shared with test.sh). Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${QUIL_JOBS:-2}

scripts/install-deps.sh package

version=$(sed -n 's/^project(QuilScanner VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
made=(build/linux/quil-cli-${version}-linux-x86_64.tar.gz
      build/linux/quil-cli_${version}_amd64.deb
      build/linux/quil_${version}_amd64.deb
      build/win64/quil-${version}-win64.zip
      build/win32/quil-${version}-win32.zip)

mkdir -p build dist
for preset in linux win64 win32; do
  echo "== package $preset"
  log="build/$preset.configure.log"
  cmake --preset "$preset" >"$log" 2>&1 || { cat "$log"; exit 1; }
  cmake --build --preset "$preset" -j "$jobs" --target package
done
cmake --build --preset linux -j "$jobs" --target quil_tarball

rm -f dist/quil_*.deb dist/quil-cli_*.deb dist/quil-*.zip dist/quil-cli-*.tar.gz
cp "${made[@]}" dist/
echo "== lintian"
lintian --fail-on error "dist/quil-cli_${version}_amd64.deb" \
  "dist/quil_${version}_amd64.deb"
echo "== dist/"
ls -l dist/
