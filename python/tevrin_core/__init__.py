"""Fast validation and serialization of structured records."""

from tevrin_core import _native

__all__ = ["_native"]
