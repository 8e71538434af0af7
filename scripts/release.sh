#!/usr/bin/env bash
# Builds the release artefacts into dist/: the Debian package
# filechat_<version>_amd64.deb and the Windows download
# filechat-<version>-win32.zip, each made by CPack from its build's install
# rules (packaging/), in the builds of the presets release and release-win32
# (the programs built as the tests build them, without the tests). The
# version is the one in CMakeLists.txt's project().
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
rm -rf dist
mkdir -p dist
for preset in release release-win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  rm -rf "build/$preset/packages"
  cpack --config "build/$preset/CPackConfig.cmake" -B "build/$preset/packages"
  find "build/$preset/packages" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.zip' \) -exec cp {} dist/ \;
done
ls -l dist
