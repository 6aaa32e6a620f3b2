#!/usr/bin/env bash
# Fault test of the intake server: 8 clients post messages, the service is
# killed with SIGKILL in the middle and started again. Every message that got
# a normal answer must be in FOBERICHT or in a fallback file, none twice; a
# row cut off four times is parked at the restart and marked done.
#   tests/fault_kill_restart.sh [BUILD_DIR]
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
bin="$build/Programs"
tmp="$(mktemp -d)"
pid=""
cleanup() { [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT

# A port outside the range the kernel gives outgoing connections: one from
# that range can become the local port of another test's connection while
# the service is down between its runs.
port=$(python3 - <<'PY'
import os, random, socket
low, high = map(int, open("/proc/sys/net/ipv4/ip_local_port_range").read().split())
first = low - 10000 if low - 10000 >= 1024 else high + 1
ports = list(range(first, first + 10000))
random.Random(os.getpid()).shuffle(ports)
for p in ports:
    s = socket.socket()
    try:
        s.bind(("0.0.0.0", p))
        print(p)
        break
    except OSError:
        pass
    finally:
        s.close()
else:
    raise SystemExit("no free port")
PY
)
ini="$tmp/TavroService_ora.ini"
cat >"$ini" <<INI
databasetype=sqlite
filename=$tmp/korm.db
gebied=Demo
SingleServiceSetup=ja
poort=$port
INI
"$bin/kormdb" --config "$ini" create --demo >/dev/null
mkdir -p "$tmp/run/log"

start() {
  (cd "$tmp" && exec "$bin/TavroService_ora" --config "$ini") >>"$tmp/service.out" 2>&1 &
  pid=$!
  for _ in $(seq 1 150); do
    curl -s -o /dev/null "http://127.0.0.1:$port/healthstatus" && return 0
    sleep 0.2
  done
  echo "service did not start"; cat "$tmp/service.out"; exit 1
}

sql() { python3 - "$tmp/korm.db" "$1" <<'PY'
import sqlite3, sys
con = sqlite3.connect(sys.argv[1], timeout=30)
for row in con.execute(sys.argv[2]): print("|".join(str(v) for v in row))
con.commit()
PY
}

client() {
  local c=$1 n
  for n in $(seq 1 40); do
    local key="F$c-$n"
    local body="<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body><horecaAanvraagRequest xmlns=\"http://schemas.korm.nl/schemas/horeca/1.0/\"><zaakid>$key</zaakid></horecaAanvraagRequest></soapenv:Body></soapenv:Envelope>"
    if curl -s --max-time 10 -H 'Content-Type: text/xml' --data "$body" "http://127.0.0.1:$port/TavroService" \
        | grep -q 'horecaAanvraagResponse'; then
      echo "$key" >>"$tmp/ok.$c"
    fi
  done
}

start
for c in 1 2 3 4 5 6 7 8; do client "$c" & done
sleep 1
kill -9 "$pid"; wait "$pid" 2>/dev/null || true; pid=""
wait
cat "$tmp"/ok.* 2>/dev/null | sort >"$tmp/ok.all" || true
answered=$(wc -l <"$tmp/ok.all")
echo "answered before the kill: $answered"
[ "$answered" -gt 0 ] || { echo "FAIL: no message was answered"; exit 1; }

# A row cut off four times, as if four attempts were killed.
sql "update fobericht set verwerkt = -4 where foberichtid = (select min(foberichtid) from fobericht)" >/dev/null
cut=$(sql "select foberichtid from fobericht where verwerkt = -4")
# Its processing before the kill may have parked it already (the request
# class parks what it cannot process); the restart parks it once more.
parked=$(sql "select count(*) from fofoutbericht where foberichtnr = $cut")

start
fail=0
while read -r key; do
  n=$(sql "select count(*) from fobericht where externezaaksleutel = '$key'")
  files=$(find "$tmp" -name "aanvraag-$key-*.xml" | wc -l)
  if [ $((n + files)) -ne 1 ]; then echo "FAIL: $key stored $n times, $files fallback files"; fail=1; fi
done <"$tmp/ok.all"
dups=$(sql "select externezaaksleutel from fobericht group by externezaaksleutel having count(*) > 1")
[ -z "$dups" ] || { echo "FAIL: stored twice: $dups"; fail=1; }

for _ in $(seq 1 50); do
  [ "$(sql "select verwerkt from fobericht where foberichtid = $cut")" = "1" ] && break
  sleep 0.2
done
[ "$(sql "select verwerkt from fobericht where foberichtid = $cut")" = "1" ] || { echo "FAIL: row $cut not done"; fail=1; }
[ "$(sql "select count(*) from fofoutbericht where foberichtnr = $cut")" = "$((parked + 1))" ] || { echo "FAIL: row $cut not parked once"; fail=1; }

kill -TERM "$pid"; wait "$pid" || { echo "FAIL: stop after restart did not exit cleanly"; fail=1; }
pid=""
[ "$fail" = 0 ] && echo "fault test passed ($answered answered messages checked)"
exit "$fail"
