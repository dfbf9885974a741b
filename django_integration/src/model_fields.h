// Reading a Django model's field metadata (_meta.get_fields()) into model field descriptors:
// the only place where the integration talks to Django's model API.
#pragma once
#include <vector>

#include "django_integration/src/limits.h"
#include "django_integration/src/records.h"
#include "platform/binding/python.h"

namespace tevrin::django {

// The descriptors of the non-relation fields of `model_class` (borrowed; a model instance
// reads like its class) whose internal type is known, in get_fields() order; or a
// BridgeError::Python with one of the four model-reading messages. Runs Python code of the
// model; needs the interpreter lock.
BridgeResult<std::vector<ModelFieldDescriptor>> extract_field_descriptors(PyObject* model_class);

// The field's max_length attribute (`field` borrowed); a failed read counts as unusable.
LimitRead<uint64_t> read_max_length(PyObject* field);
// The named attribute of `field` as an unsigned 32-bit limit.
LimitRead<uint32_t> read_u32_attr(PyObject* field, const char* name);

}  // namespace tevrin::django
