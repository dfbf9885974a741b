#!/usr/bin/env bash
# Installs Debian's PostgreSQL server for the database tests when its programs are missing and
# this runs as root. Never fails: without a server the PostgreSQL tests skip with the reason
# (or fail under CI=true, where the test session insists on it).
set -u
if ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1 || command -v initdb >/dev/null 2>&1; then exit 0; fi
if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
  echo "PostgreSQL server programs are missing and cannot be installed here; its tests will be skipped"
  exit 0
fi
for attempt in 1 2 3; do
  if apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq postgresql >/dev/null; then exit 0; fi
  sleep 10  # another apt-get may hold the lock
done
echo "could not install PostgreSQL; its tests will be skipped"
exit 0
