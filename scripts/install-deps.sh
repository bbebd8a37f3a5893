#!/usr/bin/env bash
# Installs, only when missing, every Debian package needed to build, run and test.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates ccache
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-serialport-dev
  libgl-dev libmicrohttpd-dev
  firebird-dev firebird3.0-server-core firebird3.0-server firebird3.0-utils libfbclient2
  libcurl4-openssl-dev zlib1g-dev libjpeg62-turbo-dev libminizip-dev
  libpugixml-dev libzint-dev libssl-dev libsimdjson-dev
  qt6-translations-l10n
  fonts-liberation fonts-dejavu-core xvfb xauth
  python3 python3-aiosmtpd openssl socat poppler-utils zbar-tools libfreexl-dev locales tzdata
)

# Root installs directly; anyone else through sudo.
SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo"

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # The Firebird server package asks for a SYSDBA password; answer it up front.
  echo "firebird3.0-server shared/firebird/enabled boolean false" | $SUDO debconf-set-selections || true
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Tests and the demo run in Brazilian Portuguese.
if ! locale -a 2>/dev/null | grep -qi '^pt_BR\.utf-\?8$'; then
  $SUDO localedef -i pt_BR -f UTF-8 pt_BR.UTF-8
fi

# Embedded Firebird keeps its lock files here.
[ -d /tmp/firebird ] || mkdir -m 1777 /tmp/firebird
[ -w /tmp/firebird ] || $SUDO chmod 1777 /tmp/firebird
