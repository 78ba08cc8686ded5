/*
 * Fills the option-dependent definitions of a JSON Schema template from the option table and the
 * list of states. The schema is taken by value, edited in place and returned, so the caller's
 * template stays as it was.
 */
#include "schema.h"

#include "option_state.h"
#include "option_table.h"

namespace talopts {

nlohmann::ordered_json CompleteSchema(nlohmann::ordered_json schema) {
  using Json = nlohmann::ordered_json;
  Json& defs = schema.at("$defs");
  Json names = Json::array();
  Json options = Json::object();
  Json states = Json::object();
  for (const tal::StartOption& option : tal::kStartOptions) {
    names.push_back(option.name);
    options[option.name] = {{"type", "boolean"}};
    states[option.name] = {{"$ref", "#/$defs/state"}};
  }
  Json stateNames = Json::array();
  for (const State state : kAllStates) stateNames.push_back(StateName(state));

  defs["optionName"] = {{"enum", names}};
  defs["state"] = {{"enum", stateNames}};
  // Unlike the two definitions assigned above, these must already be in the template: at() throws
  // when one is missing.
  for (const auto& [name, properties] : {std::pair{"options", options}, std::pair{"states", states}}) {
    Json& definition = defs.at(name);
    definition.erase("$comment");
    definition["properties"] = properties;
    definition["required"] = names;
  }
  // Adding a key to an ordered_json object can move its members, so defs must not be used after
  // this.
  schema["$comment"] = "Made from talopts.schema.in.json and the option table of this build.";
  return schema;
}

}  // namespace talopts
