// Descriptor dicts: model field descriptors shown to Python as plain dicts, their writer, and
// the lenient reader of the legacy functions that take such dicts back as field declarations.
#pragma once
#include <optional>
#include <vector>

#include "django_integration/src/records.h"
#include "platform/binding/python.h"
#include "platform/binding/ref.h"

namespace tevrin::django {

// A new list of dicts with the keys "name", "type", "nullable", "has_default", then by kind
// "max_length" or "max_digits" and "decimal_places" (None for a limit that the model left
// unset). An empty Ref with the Python error pending on failure.
py::Ref descriptors_to_list(const std::vector<ModelFieldDescriptor>& descriptors);

// Reads a list (borrowed; a list or list subclass, the caller has checked) of descriptor dicts,
// in list order: "name", "type", "nullable" and "has_default" are required (their exception
// is raised as it is), the limits optional (an explicit None is no limit, anything unusable
// the kind's default); an unknown "type" reads as TextField. nullopt with the Python
// exception pending on failure.
std::optional<std::vector<ModelFieldDescriptor>> parse_descriptor_list(PyObject* list);

// The body of the module function extract_model_fields(model_class): `slots` holds the bound
// argument (borrowed); returns a new list, or an empty Ref with the ValueError pending.
py::Ref extract_model_fields(PyObject* const* slots);

}  // namespace tevrin::django
