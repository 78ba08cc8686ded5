// talopts' JSON Schema, made from its template (talopts.schema.in.json), the option table, the
// exit statuses and the library's event source: the option names, the word's options, each
// option's state and the statuses each document may end with, so that an option or a status
// added to its table is in the schema without a word more. Pure logic: no Win32.
#pragma once

#include <nlohmann/json.hpp>

namespace talopts {

// The schema, from the template with its option-dependent definitions filled in.
nlohmann::ordered_json CompleteSchema(nlohmann::ordered_json schema);

}  // namespace talopts
