// Control of the simulated process token and event log: the user the process runs as, the
// records written, and the token and event-source handles still open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim_win32.h"

namespace sim {

// A security identifier in its binary form: revision 1, the sub-authority count, the 6-byte
// big-endian identifier authority, then the sub-authorities as 4-byte little-endian words.
std::vector<std::uint8_t> MakeSid(std::uint64_t authority, const std::vector<std::uint32_t>& subAuthorities);
// "S-1-5-21-..." for a binary identifier; "<invalid SID>" when the bytes do not form one.
std::string SidText(const std::vector<std::uint8_t>& sid);

// The user of the process token, S-1-5-21-1004336348-1177238915-682003330-1001 after a reset.
void SetProcessUser(const std::vector<std::uint8_t>& sid);
const std::vector<std::uint8_t>& ProcessUser();
// The profile folder of the token's user, as GetUserProfileDirectoryW gives it (a Windows path):
// the folder of UserProfile() after a reset, whatever the environment says.
void SetTokenProfile(const std::string& path);

struct EventRecord {
  std::string source;  // the name the source was registered under
  WORD type = 0;
  WORD category = 0;
  DWORD eventId = 0;
  std::vector<std::uint8_t> userSid;  // empty when none was given
  std::vector<std::string> strings;
  DWORD rawDataSize = 0;
};

// Records reported since the last reset, oldest first.
const std::vector<EventRecord>& EventRecords();
// Forgets the records kept so far, for a caller that writes very many.
void ClearEventRecords();
std::uint64_t OpenTokenHandles();
std::uint64_t OpenEventSources();

}  // namespace sim
