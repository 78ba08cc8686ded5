// The states an option reads as, and their names in tables, JSON and the schema. Pure data.
#pragma once

namespace talopts {

enum class State {
  On,
  Off,
  PartlyOn,    // a service group with some services on and others not
  Unreadable,  // the setting could not be read as a whole
  NotRead,     // the desktop options of a secured station, which Group Policy governs
};
inline constexpr State kAllStates[] = {State::On, State::Off, State::PartlyOn, State::Unreadable, State::NotRead};

// "on", "off", "partly on", "unreadable", "not read".
constexpr const char* StateName(State state) {
  switch (state) {
    case State::On:
      return "on";
    case State::Off:
      return "off";
    case State::PartlyOn:
      return "partly on";
    case State::Unreadable:
      return "unreadable";
    case State::NotRead:
      return "not read";
  }
  return "unreadable";
}

}  // namespace talopts
