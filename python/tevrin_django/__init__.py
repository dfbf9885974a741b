"""Loads the Django integration from the library file that also carries tevrin_core._native.

The extension module replaces this package in sys.modules, so ``import tevrin_django`` gives
the native module itself; the process keeps a single copy of the library.
"""

import sys
from importlib.machinery import ExtensionFileLoader
from importlib.util import module_from_spec, spec_from_file_location

from tevrin_core import _native


def _load_native():
    loader = ExtensionFileLoader(__name__, _native.__file__)
    spec = spec_from_file_location(__name__, _native.__file__, loader=loader)
    module = module_from_spec(spec)  # runs PyInit_tevrin_django
    loader.exec_module(module)
    return module


sys.modules[__name__] = _load_native()
