#!/bin/sh
# Installs what building and testing Korvex needs on Debian 12: the Debian packages that are
# missing (one `apt-get update` first, only when something is missing), then the npm packages
# pinned by package-lock.json. Safe to run again: it does nothing when everything is there.
# The archivers and document readers on the list are the tests': they write the archives and
# documents an author brings in, and read back what Korvex exports.
set -eu
cd "$(dirname "$0")/.."

paquets="
  make g++ cmake ninja-build pkg-config
  libsqlite3-dev sqlite3 libicu-dev nlohmann-json3-dev libbrotli-dev libglib2.0-dev shared-mime-info
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  chromium xvfb xauth webkit2gtk-driver
  fonts-dejavu-core
  zip unzip python3
  libreoffice-writer-nogui pandoc epubcheck poppler-utils
"

manquants=""
for p in $paquets; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    manquants="$manquants $p"
  fi
done
# Node.js may come from Debian or from elsewhere: only the commands matter.
command -v node >/dev/null 2>&1 || manquants="$manquants nodejs"
command -v npm >/dev/null 2>&1 || manquants="$manquants npm"

if [ -n "$manquants" ]; then
  echo "Installation des paquets manquants :$manquants"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  # shellcheck disable=SC2086
  apt-get install -y --no-install-recommends $manquants
fi

# npm ci only when the lock file changed since the last install.
if ! cmp -s package-lock.json node_modules/.korvex-lock; then
  npm ci --no-audit --no-fund
  mkdir -p node_modules && cp package-lock.json node_modules/.korvex-lock
fi
