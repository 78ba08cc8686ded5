/*
 * Fills a JSON Schema template from the program's own tables. CompleteSchema writes the option,
 * state, exit status and event source definitions under $defs, then FillExitStatuses walks the
 * whole tree and swaps status names for numbers. A template without $defs, "options" or "states"
 * makes at() throw, as an unknown status name does.
 */
#include "schema.h"

#include <stdexcept>
#include <string>

#include "change_record.h"
#include "exit_status.h"
#include "option_state.h"
#include "option_table.h"

namespace talopts {
namespace {

using Json = nlohmann::ordered_json;

// Every {"exitStatuses": [names]} of the template as the values of those statuses; a name that
// names no status stops the build.
void FillExitStatuses(Json& node) {
  if (node.is_object() && node.contains("exitStatuses")) {
    Json values = Json::array();
    for (const Json& name : node.at("exitStatuses")) {
      const ExitStatusRow* row = FindExitStatus(name.get<std::string>());
      if (row == nullptr) throw std::invalid_argument("the template names an exit status talopts has not: " + name.dump());
      values.push_back(Code(row->status));
    }
    // The names are read out before this assignment because it replaces the node that holds them,
    // along with any sibling keys. One status with code 4 gives {"const": 4}; codes 0 and 4 give
    // {"enum": [0, 4]}.
    node = values.size() == 1 ? Json{{"const", values.front()}} : Json{{"enum", values}};
    return;
  }
  if (node.is_structured()) {
    for (Json& child : node) FillExitStatuses(child);
  }
}

}  // namespace

nlohmann::ordered_json CompleteSchema(nlohmann::ordered_json schema) {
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
  for (const auto& [name, properties] : {std::pair{"options", options}, std::pair{"states", states}}) {
    Json& definition = defs.at(name);
    definition.erase("$comment");
    definition["properties"] = properties;
    // Every option is required, so a document that leaves one out does not validate.
    definition["required"] = names;
  }
  Json statuses = Json::array();
  for (const ExitStatusRow& row : kExitStatuses) {
    statuses.push_back({{"const", Code(row.status)}, {"title", row.name}, {"description", row.help}});
  }
  defs["exitStatus"] = {{"oneOf", statuses}};
  defs["eventSource"] = {{"const", tal::kEventSource}};
  FillExitStatuses(schema);
  // Adding a key to an ordered_json object can move its members, so defs must not be used from
  // here on.
  schema["$comment"] = "Made from talopts.schema.in.json, the option table, the exit statuses and the event source of this build.";
  return schema;
}

}  // namespace talopts
