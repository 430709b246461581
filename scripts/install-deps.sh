#!/usr/bin/env bash
# Installs what the build and the tests need on Debian. Safe to run again:
# packages already present are skipped, and apt is not touched at all when
# nothing is missing.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build lld ccache make pkg-config
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev python3
  # libraries
  qt6-base-dev zlib1g-dev libicu-dev nettle-dev libzip-dev libxlsxwriter-dev libfreexl-dev
  # the wizards' other formats: Paradox, Lotus 1-2-3 and Quattro Pro, Access,
  # SPSS, ODBC data sources (the tests speak to SQLite through its driver)
  pxlib-dev libwps-dev librevenge-dev libmdb3 mdbtools-dev libreadstat-dev unixodbc-dev libsqliteodbc
  # Chinese text on screen and paper
  fonts-wqy-microhei
  # Qt's own texts (print dialog) in the interface languages
  qt6-translations-l10n
  # report tests read PDF output back (pdftotext, pdftoppm, pdffonts, pdfinfo)
  poppler-utils
  # `make package` checks the desktop entries it installs
  desktop-file-utils
  # xdg-email: mail goes to the desktop's mail program where there is one
  xdg-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "install-deps: missing packages (${missing[*]}) and neither root nor sudo" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
if ! "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
  echo "install-deps: could not install: ${missing[*]}" >&2
  exit 1
fi
