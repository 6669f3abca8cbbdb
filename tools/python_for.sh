#!/usr/bin/env bash
# Prints the path of a python interpreter of the given minor version (e.g. 3.12),
# found on PATH or among pyenv's versions, never the machine's default python3.
set -euo pipefail
want="$1"
if command -v "python$want" >/dev/null 2>&1 && "python$want" -c 'import sys' >/dev/null 2>&1; then
  command -v "python$want"; exit 0
fi
if command -v pyenv >/dev/null 2>&1; then
  ver=$(pyenv versions --bare | grep -E "^${want//./\\.}\.[0-9]+$" | sort -V | tail -n 1 || true)
  if [ -n "$ver" ]; then
    echo "$(pyenv root)/versions/$ver/bin/python$want"; exit 0
  fi
fi
echo "no python$want found (install it, or select it with pyenv)" >&2
exit 1
