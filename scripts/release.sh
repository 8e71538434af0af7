#!/usr/bin/env bash
# Builds the release artefacts into dist/: the Debian package
# filechat_<version>_amd64.deb and the Windows download
# filechat-<version>-win32.zip, each made by CPack from its build's install
# rules (packaging/). The version is the one in CMakeLists.txt's project().
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
rm -rf dist
mkdir -p dist
for preset in linux win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  rm -rf "build/$preset/release"
  cpack --config "build/$preset/CPackConfig.cmake" -B "build/$preset/release"
  find "build/$preset/release" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.zip' \) -exec cp {} dist/ \;
done
ls -l dist
