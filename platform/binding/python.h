// The one place that includes the interpreter's headers, with the size type it expects.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>
