"""The shared library itself: what it exports, and how it ends on running out of memory."""

import os
import shutil
import subprocess
import sys
import textwrap

import pytest

from tevrin_core import _native

ENTRY_SYMBOLS = {"PyInit__native", "PyModExport__native", "PyInit_tevrin_django", "PyModExport_tevrin_django"}


@pytest.mark.skipif(shutil.which("nm") is None, reason="needs nm")
def test_exports_only_the_entry_symbols():
    out = subprocess.run(["nm", "-D", "--defined-only", _native.__file__], capture_output=True, text=True, check=True)
    exported = {line.split()[-1] for line in out.stdout.splitlines() if line.strip()}
    assert exported == ENTRY_SYMBOLS


@pytest.mark.skipif(bool(os.environ.get("TEVRIN_SANITIZED")), reason="the sanitizer runtime owns the allocator")
def test_running_out_of_memory_aborts_with_a_message():
    script = textwrap.dedent(
        """
        import resource
        from tevrin_core._native import Field, Schema, serialize

        class Zeros:
            # A sequence of bytes that never ends: the byte string grows until memory runs out.
            def __len__(self):
                return 1
            def __getitem__(self, i):
                return 0
            def __iter__(self):
                while True:
                    yield 0

        with open("/proc/self/statm") as f:
            used = int(f.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (used + (48 << 20), resource.RLIM_INFINITY))
        serialize({"b": Zeros()}, Schema({"b": Field(bytes)}))
        """
    )
    proc = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert proc.returncode < 0, proc.stderr  # killed by SIGABRT, not an exception
    assert "memory allocation" in proc.stderr and "failed" in proc.stderr
