// talopts' JSON Schema, made from its template (talopts.schema.in.json) and the option table:
// the option names, the word's options and each option's state, so that an option added to
// the table is in the schema without a word more. Pure logic: no Win32.
#pragma once

#include <nlohmann/json.hpp>

namespace talopts {

// The schema, from the template with its option-dependent definitions filled in.
nlohmann::ordered_json CompleteSchema(nlohmann::ordered_json schema);

}  // namespace talopts
