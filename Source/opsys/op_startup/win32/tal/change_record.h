// The event-log record that every application of start options leaves behind.
#pragma once

#include <cstdint>

#include "start_options.h"

namespace tal {

// Writes the record, best effort: every failure is silent.
void ReportStartOptionsChange(StartOptions previous, std::uint32_t requested, StartOptions applied,
                              std::uint32_t result);

}  // namespace tal
