#!/usr/bin/env bash
# Builds and runs the intake server on the embedded default: on the first run
# it makes run/TavroService_ora.ini and a SQLite database with the demo data
# (kormdb ... create --demo); then it runs TavroService_ora in the foreground.
# Stop it with Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [ ! -x build/Programs/TavroService_ora ]; then
  echo "The service program is not part of this build yet; the libraries and tests are built."
  exit 0
fi

mkdir -p run/log
ini="$root/run/TavroService_ora.ini"
if [ ! -f "$ini" ]; then
  cat >"$ini" <<INI
databasetype=sqlite
filename=$root/run/korm.db
gebied=Demo
SingleServiceSetup=ja
dolog=true
LogQueueHandling=true

[SERVICE]
WinServiceName=KORM Tavro Service
INI
fi
if [ ! -f run/korm.db ]; then
  # Made under another name and moved into place only when complete, so an
  # interrupted first run is simply done again.
  tmpini="$root/run/.create.ini"
  sed "s#^filename=.*#filename=$root/run/korm.db.new#" "$ini" >"$tmpini"
  rm -f run/korm.db.new run/korm.db.new-wal run/korm.db.new-shm run/korm.db.new-sequences
  build/Programs/kormdb --config "$tmpini" create --demo
  rm -f "$tmpini"
  # The numbers drawn go with the database (notes of a former korm.db do not).
  rm -f run/korm.db-sequences
  if [ -f run/korm.db.new-sequences ]; then mv run/korm.db.new-sequences run/korm.db-sequences; fi
  mv run/korm.db.new run/korm.db
fi

# The demo's log folder (run/log/) is relative to the working copy.
exec build/Programs/TavroService_ora --config "$ini"
