#!/usr/bin/env bash
# Builds the library with ASan+UBSan into its own virtual environment and runs the C++ and
# Python suites under it (the sanitizer runtime preloaded into the interpreter).
set -euo pipefail
cd "$(dirname "$0")/.."
PY=$(scripts/find-python.sh)
VENV=.venv-asan
[ -x $VENV/bin/python ] || { "$PY" -m venv $VENV && $VENV/bin/python -m pip install -q --upgrade pip; }
TEVRIN_SANITIZE=ON $VENV/bin/python -m pip install -q ".[test]" \
  --config-settings=build-dir=build/asan --config-settings=cmake.build-type=Debug
scripts/ensure-gtest.sh
cmake -S . -B build/cpp-asan -DTEVRIN_CPP_TESTS=ON -DTEVRIN_SANITIZE=ON -DTEVRIN_WERROR="${TEVRIN_WERROR:-OFF}" -DPython_EXECUTABLE="$PY" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/cpp-asan -j
ctest --test-dir build/cpp-asan --output-on-failure -j4
ASAN_LIB=$(g++ -print-file-name=libasan.so)
UBSAN_LIB=$(g++ -print-file-name=libubsan.so)
cd tests
# Python itself keeps memory until exit, so leak reports are off; the leak loops in the suite
# catch our own reference leaks instead.
TEVRIN_SANITIZED=1 PYTHONMALLOC=malloc \
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LD_PRELOAD="$ASAN_LIB $UBSAN_LIB" \
  ../$VENV/bin/python -m pytest -q -p no:cacheprovider "$@"
