#!/usr/bin/env bash
# Installs the Debian packages given as COMMAND=PACKAGE (or PACKAGE alone, for
# one whose own name is its command) whose command is missing:
#   tools/ensure_debs.sh chromium chromedriver=chromium-driver
set -euo pipefail
need=()
for spec in "$@"; do
  cmd=${spec%%=*}
  pkg=${spec#*=}
  command -v "$cmd" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  if ! { $sudo_cmd apt-get update -qq &&
         DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends \
           "${need[@]}" >/dev/null; }; then
    echo "could not install the Debian packages ${need[*]}" >&2
    exit 1
  fi
fi
