#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests, the demo and the benchmarks need,
# every program their scripts call included (a fresh machine has little beyond make and git).
# Does nothing when they are all present; runs apt-get update once before the first install.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libcurl4-openssl-dev libssl-dev
  rapidjson-dev libcpp-httplib-dev
  libstrophe-dev libexpat1-dev prosody openssl
  libwebsockets-dev rabbitmq-server
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang-14 libclang-rt-14-dev
  curl procps
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

# prosody's package starts a system-wide server; tests run their own instances on free ports.
if command -v systemctl >/dev/null 2>&1; then $SUDO systemctl disable --now prosody >/dev/null 2>&1 || true; fi
if [ -x /etc/init.d/prosody ]; then $SUDO /etc/init.d/prosody stop >/dev/null 2>&1 || true; fi
# rabbitmq-server's package starts a system-wide broker (and its epmd); tests run their own.
if command -v systemctl >/dev/null 2>&1; then $SUDO systemctl disable --now rabbitmq-server >/dev/null 2>&1 || true; fi
if [ -x /etc/init.d/rabbitmq-server ]; then $SUDO /etc/init.d/rabbitmq-server stop >/dev/null 2>&1 || true; fi
# Its post-install step leaves the port mapper (epmd) of the default port running; the tests'
# brokers run their own on free ports. epmd refuses to stop while a node is registered.
if command -v epmd >/dev/null 2>&1; then $SUDO epmd -kill >/dev/null 2>&1 || true; fi
