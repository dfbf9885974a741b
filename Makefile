# Set-up, tests, benchmark and the sanitizer run. Every target installs what it needs.
SHELL := /bin/bash
PYTHON_BIN := $(shell scripts/find-python.sh)
VENV := .venv
VENV_ASAN := .venv-asan
CPP_BUILD := build/cpp-tests
CMAKE_PYTHON := -DPython_EXECUTABLE=$(PYTHON_BIN)
# Warnings are errors where TEVRIN_WERROR=ON is set (CI sets it); the wheel build reads it too.
TEVRIN_WERROR ?= OFF
export TEVRIN_WERROR

.PHONY: test test-python test-cpp bench bench-quick bench-callgrind sanitize stress install install-bench clean

test: test-cpp test-python

$(VENV)/bin/python:
	@test -n "$(PYTHON_BIN)" || { echo "no working Python 3.13 found (set PYTHON)"; exit 1; }
	$(PYTHON_BIN) -m venv $(VENV)
	$(VENV)/bin/python -m pip install -q --upgrade pip

install: $(VENV)/bin/python
	$(VENV)/bin/python -m pip install -q ".[test]"

test-python: install
	scripts/ensure-postgresql.sh
	cd tests && ../$(VENV)/bin/python -m pytest -q -p no:cacheprovider

test-cpp:
	scripts/ensure-gtest.sh
	cmake -S . -B $(CPP_BUILD) -DTEVRIN_CPP_TESTS=ON -DTEVRIN_WERROR=$(TEVRIN_WERROR) $(CMAKE_PYTHON) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(CPP_BUILD) -j
	ctest --test-dir $(CPP_BUILD) --output-on-failure -j4

# The benchmark reinstalls only when a build input changed: a build takes longer than the
# quick benchmark itself.
BENCH_STAMP := $(VENV)/.bench-installed
BUILD_INPUTS := pyproject.toml CMakeLists.txt exports.map $(shell find platform schema_core django_integration python -type f)

install-bench: $(BENCH_STAMP)

$(BENCH_STAMP): $(VENV)/bin/python $(BUILD_INPUTS)
	$(VENV)/bin/python -m pip install -q ".[bench]"
	touch $@

# The side-by-side benchmark against the serializers a Django developer would pick instead.
bench: install-bench
	cd bench && ../$(VENV)/bin/python run.py

bench-quick: install-bench
	cd bench && ../$(VENV)/bin/python run.py --quick

# Instructions per record under callgrind, ours and the fastest peers (a few minutes).
bench-callgrind: install-bench
	cd bench && ../$(VENV)/bin/python callgrind.py

# The whole suite against an AddressSanitizer + UndefinedBehaviorSanitizer build.
sanitize:
	scripts/sanitize.sh

# The long forms of the property and stress tests (every test run has their short forms).
stress: install
	cd tests && TEVRIN_STRESS=1 ../$(VENV)/bin/python -m pytest -q -p no:cacheprovider core/test_random_records.py core/test_stress.py

clean:
	rm -rf build $(VENV) $(VENV_ASAN)
