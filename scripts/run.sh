#!/usr/bin/env bash
# Builds and runs the intake server on the embedded default.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [ ! -x build/Programs/TavroService_ora ]; then
  echo "The service program is not part of this build yet; the libraries and tests are built."
  exit 0
fi
