// The event-log record that every application of start options leaves behind.
#pragma once

#include <cstdint>

#include "start_options.h"

namespace tal {

// The source of the records in the Application log: talopts registers tal64.dll's messages for
// it, and the tests and scripts find the records by it.
inline constexpr const char* kEventSource = "Orvane Startup Options";

// Writes the record, best effort: every failure is silent. lines are the call's own diagnostic
// lines, which the details of a record of an error carry after the previous settings.
void ReportStartOptionsChange(StartOptions previous, std::uint32_t requested, StartOptions applied,
                              std::uint32_t result, const char* lines = "");

}  // namespace tal
