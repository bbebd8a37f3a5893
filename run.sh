#!/usr/bin/env bash
# Installs what is missing, builds the client, the data server and the database tool, creates the
# demo database, starts the data server on it (and a local mail sink for error reports) and then
# the client (on the display, or under Xvfb when there is none), in demo/.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

./scripts/install-deps.sh
./scripts/build.sh Corvastela corvastela-server corvastela-db

demo="$root/demo"
mkdir -p "$demo"
database="$demo/vendas.fdb"
if [ ! -f "$database" ]; then
  echo "Creating the demo database $database"
  ./build/db/tool/corvastela-db create "$database" --seed 1 --orders 300
fi

config="$demo/server.ini"
if [ ! -f "$config" ]; then
  install -m 600 /dev/null "$config" # it holds passwords: its owner's eyes only
  cat > "$config" <<INI
[server]
address = 127.0.0.1
port = 8083

[firebird]
user = CORV_SERVIDOR
password = servidor

[logins]
corvastela = demo

[databases]
demo = |$database

[version QZCORVASTELA]
versao =
link =
msg =
INI
fi
chmod 600 "$config"

# The client reads its settings beside the executable; the connection keys are written by the
# program's own command, as on a store's workstation.
param="$root/build/bin/Param.cfg"
if [ ! -f "$param" ]; then
  printf '%s\n' demo | ./build/bin/Corvastela --conexao --ip 127.0.0.1 --base "|$database" \
    --usuario corvastela --senha-stdin
  printf '\n[EMPRESA]\nEMPRESA=Tolvani Modas (demonstração)\n' >>"$param"
fi

# The data server, stopped when the run ends: the one in demo/server.pid, so also a copy
# restarted meanwhile with scripts/demo-server.sh restart. Only a server this run started: a
# start refused because another run's server runs leaves that one alone.
pids=()
server_started=
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
      [ -z "$server_started" ] || "$root/scripts/demo-server.sh" stop' EXIT
if ! ./scripts/demo-server.sh start; then
  echo "run.sh: so the client was not started." >&2
  exit 1
fi
server_started=1

# A local mail sink for the error window's "Reportar": the mails land in demo/mail/received.
mail="$demo/mail"
mkdir -p "$mail"
if [ ! -f "$mail/cert.pem" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$mail/key.pem" -out "$mail/cert.pem" -days 3650 \
    -subj /CN=localhost -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" 2>/dev/null
fi
PYTHONPATH="$root/scripts" /usr/bin/python3 -m aiosmtpd -n -l 127.0.0.1:2525 \
  --tlscert "$mail/cert.pem" --tlskey "$mail/key.pem" -c smtp_sink.Sink "$mail/received" demo demo \
  >"$mail/sink.log" 2>&1 &
pids+=($!)
report="$root/build/bin/ErroReport.ini"
if [ ! -f "$report" ]; then
  install -m 600 /dev/null "$report" # the mail password
  cat > "$report" <<INI
[SMTP]
Servidor=localhost
Porta=2525
Usuario=demo
Senha=demo
Remetente=corvastela@demo.local
NomeRemetente=Corvastela Win (demonstração)
Destinatario=suporte@demo.local
NomeDestinatario=Suporte
CertificadoCA=$mail/cert.pem
INI
fi
chmod 600 "$report"

# The demo is a Brazilian store: numbers and dates as the system shows them there.
export LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8

# The client, then whatever client of this run still runs: after "Atualizar" the client starts its
# new copy and ends at once, and the servers (and Xvfb) must stay for that copy. Each client of the
# run carries this run's mark in its environment, which the restarted copy inherits. A script, not
# a function: xvfb-run is a POSIX shell script, which passes no bash functions on.
CORV_DEMO_RUN="$$-$(date +%s%N)"
export CORV_DEMO_RUN CORV_DEMO_CLIENT="$root/build/bin/Corvastela"
# shellcheck disable=SC2016
demo_client='
status=0
"$CORV_DEMO_CLIENT" || status=$?
while :; do
  alive=
  for p in /proc/[0-9]*; do
    { read -r comm <"$p/comm"; } 2>/dev/null || continue
    [ "$comm" = Corvastela ] || continue
    grep -qzxF "CORV_DEMO_RUN=$CORV_DEMO_RUN" "$p/environ" 2>/dev/null && alive=1 && break
  done
  [ -n "$alive" ] || break
  sleep 1
done
exit "$status"
'

echo "Demo login: user \"admin\", password \"admin\" (or \"vendedor\" / \"1234\")."
# In demo/: the error window leaves its screenshots in the current folder.
cd "$demo"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  bash -c "$demo_client"
else
  xvfb-run -a -s "-screen 0 1600x900x24" bash -c "$demo_client"
fi
