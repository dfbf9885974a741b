"""A small Django app whose models exercise the reading of model metadata."""
