#!/usr/bin/env bash
# Prints the path of a Python 3.13 interpreter that really runs: $PYTHON first,
# then a python3.13 on the PATH (which may be a pyenv shim that refuses), then pyenv's.
set -u
works() { "$1" -c 'import sys; sys.exit(0 if sys.version_info[:2] == (3, 13) else 1)' >/dev/null 2>&1; }
candidates=()
[ -n "${PYTHON:-}" ] && candidates+=("$PYTHON")
command -v python3.13 >/dev/null 2>&1 && candidates+=("$(command -v python3.13)")
if command -v pyenv >/dev/null 2>&1; then
  for p in "$(pyenv root)"/versions/3.13*/bin/python3.13; do candidates+=("$p"); done
fi
for p in "${HOME}"/.pyenv/versions/3.13*/bin/python3.13 /usr/bin/python3.13 /usr/local/bin/python3.13; do
  candidates+=("$p")
done
for p in "${candidates[@]}"; do
  if [ -x "$p" ] && works "$p"; then echo "$p"; exit 0; fi
done
echo "no working Python 3.13 found (set PYTHON to one)" >&2
exit 1
