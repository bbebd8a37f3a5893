#!/usr/bin/env bash
# Installs what is missing, builds, creates the demo database, starts the data server on it and
# then the client (on the display, or under Xvfb when there is none).
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

./scripts/install-deps.sh
./scripts/build.sh

demo="$root/demo"
mkdir -p "$demo"
database="$demo/vendas.fdb"
if [ ! -f "$database" ]; then
  echo "Creating the demo database $database"
  ./build/db/tool/corvastela-db create "$database" --seed 1 --orders 300
fi

config="$demo/server.ini"
if [ ! -f "$config" ]; then
  cat > "$config" <<INI
[server]
address = 127.0.0.1
port = 8083

[firebird]
user = SYSDBA
password = masterkey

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

# The client reads its settings beside the executable.
param="$root/build/bin/Param.cfg"
if [ ! -f "$param" ]; then
  b64() { printf '%s' "$1" | base64 -w0; }
  cat > "$param" <<CFG
[CONEXAO]
IP=$(b64 127.0.0.1)
BASE=$(b64 "|$database")
USUARIO=$(b64 corvastela)
SENHA=$(b64 demo)

[EMPRESA]
EMPRESA=Tolvani Modas (demonstração)
CFG
fi

./build/server/corvastela-server --config "$config" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do
  if (exec 3<>/dev/tcp/127.0.0.1/8083) 2>/dev/null; then break; fi
  sleep 0.2
done

# The demo is a Brazilian store: numbers and dates as the system shows them there.
export LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8

echo "Demo login: user \"admin\", password \"admin\" (or \"vendedor\" / \"1234\")."
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  ./build/bin/Corvastela
else
  xvfb-run -a -s "-screen 0 1600x900x24" ./build/bin/Corvastela
fi
