// The simulated process token and event log.
#include "sim/eventlog.h"

#include <cstring>
#include <set>

#include "sim/files.h"
#include "sim_internal.h"

namespace sim {
namespace {

constexpr DWORD ERROR_NOACCESS = 998;
constexpr DWORD ERROR_INVALID_SID = 1337;
constexpr DWORD RPC_S_SERVER_UNAVAILABLE = 1722;
constexpr std::size_t kMaxInsertionString = 31839;  // characters, as the event log accepts
// A SID with all 15 sub-authorities takes 8 + 4 * 15 = 68 bytes, the longest that SidText and
// SidBytes accept.
constexpr std::size_t kMaxSubAuthorities = 15;

// The pseudo-handle that stands for the calling process; never closed.
HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// What a token or event source handle points to: the handle's value is the object's address. The
// kind keeps the two apart, so that ReportEventA refuses a token and CloseHandle refuses an event
// source.
struct Object {
  enum Kind { Token, Source } kind;
  DWORD access = 0;    // a token's granted rights
  std::string source;  // an event source's name
};

struct EventLog {
  std::vector<std::uint8_t> user;
  std::string profile = "C:\\Users\\Station";
  // Owns the open objects. An object must not stay listed here once it is deleted, as Lookup and
  // Count read through the pointers they find.
  std::set<Object*> handles;
  std::vector<EventRecord> records;
};

std::vector<std::uint8_t> DefaultUser() {
  return MakeSid(5, {21, 1004336348, 1177238915, 682003330, 1001});
}

// The state is per thread: a handle opened on one thread is unknown on another and fails there
// with ERROR_INVALID_HANDLE.
EventLog& journal() {
  thread_local EventLog l{DefaultUser(), {}, {}};
  return l;
}

// Membership is tested before the kind is read, because a caller may pass any value as a handle.
// Null and closed handles are not in the set, so they give null without being dereferenced, as
// does an object of the other kind.
Object* Lookup(HANDLE handle, Object::Kind kind) {
  auto* object = static_cast<Object*>(handle);
  if (journal().handles.count(object) == 0 || object->kind != kind) return nullptr;
  return object;
}

std::uint64_t Count(Object::Kind kind) {
  std::uint64_t n = 0;
  for (const Object* object : journal().handles) n += object->kind == kind ? 1 : 0;
  return n;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Failure is a null handle here, whereas the file functions return INVALID_HANDLE_VALUE.
HANDLE FailHandle(DWORD error) {
  SetLastError(error);
  return nullptr;
}

}  // namespace

// Builds the binary form: revision 1, the count, the authority in six bytes with the highest
// first, then four bytes per sub-authority with the lowest first. Authority 5 with {32, 544} gives
// 01 02, 00 00 00 00 00 05, 20 00 00 00, 20 02 00 00, 16 bytes in all. The count is not checked
// here, so callers keep it within kMaxSubAuthorities.
std::vector<std::uint8_t> MakeSid(std::uint64_t authority, const std::vector<std::uint32_t>& subAuthorities) {
  std::vector<std::uint8_t> sid = {1, static_cast<std::uint8_t>(subAuthorities.size())};
  for (int shift = 40; shift >= 0; shift -= 8) sid.push_back(static_cast<std::uint8_t>(authority >> shift));
  for (std::uint32_t sub : subAuthorities) {
    for (int shift = 0; shift < 32; shift += 8) sid.push_back(static_cast<std::uint8_t>(sub >> shift));
  }
  return sid;
}

std::string SidText(const std::vector<std::uint8_t>& sid) {
  // The size is tested first, so that the bytes read after it exist. The length must then fit the
  // count exactly: with two sub-authorities 16 bytes pass, while 15 or 17 give "<invalid SID>".
  if (sid.size() < 8 || sid[0] != 1 || sid[1] > kMaxSubAuthorities || sid.size() != 8 + 4 * std::size_t{sid[1]}) {
    return "<invalid SID>";
  }
  std::uint64_t authority = 0;
  for (std::size_t i = 2; i < 8; ++i) authority = (authority << 8) | sid[i];
  std::string text = "S-1-" + std::to_string(authority);
  for (std::size_t i = 8; i < sid.size(); i += 4) {
    // The top byte is widened to unsigned before its shift, as a value of 128 or more shifted by
    // 24 would not fit a signed int.
    const std::uint32_t sub = sid[i] | (sid[i + 1] << 8) | (sid[i + 2] << 16) | (std::uint32_t{sid[i + 3]} << 24);
    text += "-" + std::to_string(sub);
  }
  return text;
}

void SetTokenProfile(const std::string& path) { journal().profile = path; }

void SetProcessUser(const std::vector<std::uint8_t>& sid) { journal().user = sid; }
const std::vector<std::uint8_t>& ProcessUser() { return journal().user; }

// The reference is to the live list, so later ReportEventA calls show in it and may invalidate
// iterators into it.
const std::vector<EventRecord>& EventRecords() { return journal().records; }
void ClearEventRecords() { journal().records.clear(); }
std::uint64_t OpenTokenHandles() { return Count(Object::Token); }
std::uint64_t OpenEventSources() { return Count(Object::Source); }

namespace detail {
// The length comes from the SID's own count byte, so the caller's memory must hold that many
// bytes: 8 + 4 * 2 = 16 for two sub-authorities. An empty result means null or malformed, which no
// valid SID can be confused with, as it has at least 8 bytes.
std::vector<std::uint8_t> SidBytes(const void* sid) {
  const auto* bytes = static_cast<const std::uint8_t*>(sid);
  if (bytes == nullptr || bytes[0] != 1 || bytes[1] > kMaxSubAuthorities) return {};
  return std::vector<std::uint8_t>(bytes, bytes + 8 + 4 * std::size_t{bytes[1]});
}

// The handles are plain pointers, so a copy made while a token or source is open would refer to
// objects that ResetEventLog deletes. Save only while none is open.
Saved SaveEventLog() { return SaveCopy(journal()); }

void ResetEventLog() {
  EventLog& l = journal();
  for (Object* object : l.handles) delete object;
  l.handles.clear();
  l.records.clear();
  l.user = DefaultUser();
  // "/Users/Station" becomes "C:/Users/Station", and the loop then turns it into
  // "C:\Users\Station", the form in which GetUserProfileDirectoryW hands it out.
  l.profile = "C:" + UserProfile();
  for (char& c : l.profile) {
    if (c == '/') c = '\\';
  }
}

void RestoreEventLog(const void* saved) {
  // Resetting first deletes the objects still open; overwriting the set of pointers alone would
  // leak them.
  ResetEventLog();
  RestoreCopy(journal(), saved);
}

}  // namespace detail

}  // namespace sim

using namespace sim;

HANDLE GetCurrentProcess() { return kCurrentProcess; }

BOOL OpenProcessToken(HANDLE process, DWORD desired, PHANDLE token) {
  if (auto failure = detail::Enter(Call::OpenProcessToken)) return Fail(failure->code);
  if (process != kCurrentProcess) return Fail(ERROR_INVALID_HANDLE);
  // Tested before the token is made, so that a refused call leaves no open handle behind.
  if (token == nullptr) return Fail(ERROR_NOACCESS);
  // The rights asked for are granted as they stand; a token opened without TOKEN_QUERY is a good
  // handle that the two query functions answer with ERROR_ACCESS_DENIED.
  auto* object = new Object{Object::Token, desired, {}};
  journal().handles.insert(object);
  *token = object;
  return TRUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info,
                         DWORD infoLength, PDWORD returnLength) {
  const std::vector<std::uint8_t>& user = journal().user;
  // The fixed part and the SID share one buffer: the default user has five sub-authorities, so it
  // needs sizeof(TOKEN_USER) + 28 bytes. An injected ERROR_INSUFFICIENT_BUFFER reports a size as
  // well, so the sum is formed before Enter.
  const DWORD needed = static_cast<DWORD>(sizeof(TOKEN_USER) + user.size());
  if (auto failure = detail::Enter(Call::GetTokenInformation, [&] {
        return std::string(info == nullptr ? "TokenUser (size probe)" : "TokenUser");
      })) {
    // Too small a buffer: the answer grew since its size was asked.
    if (failure->code == ERROR_INSUFFICIENT_BUFFER && returnLength != nullptr) {
      *returnLength = (needed > infoLength ? needed : infoLength) + 16;
    }
    return Fail(failure->code);
  }
  const Object* object = Lookup(token, Object::Token);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if ((object->access & TOKEN_QUERY) == 0) return Fail(ERROR_ACCESS_DENIED);
  if (infoClass != TokenUser) return Fail(ERROR_INVALID_PARAMETER);
  // The size is reported on success as well as when the buffer is too small, so it needs somewhere
  // to go. A size probe, with a null buffer of length 0, passes the next test and ends in
  // ERROR_INSUFFICIENT_BUFFER with the size filled in.
  if (returnLength == nullptr) return Fail(ERROR_NOACCESS);
  // Without a buffer its length must be zero, as the call's contract says.
  if (info == nullptr && infoLength != 0) return Fail(ERROR_NOACCESS);

  // The identifier follows the fixed part in the caller's buffer, which the fixed part points to.
  if (infoLength < needed) {
    *returnLength = needed;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  if (info == nullptr) return Fail(ERROR_NOACCESS);
  auto* tokenUser = static_cast<TOKEN_USER*>(info);
  std::uint8_t* sid = static_cast<std::uint8_t*>(info) + sizeof(TOKEN_USER);
  std::memcpy(sid, user.data(), user.size());
  tokenUser->User.Sid = sid;
  tokenUser->User.Attributes = 0;
  *returnLength = needed;
  return TRUE;
}

BOOL GetUserProfileDirectoryW(HANDLE token, LPWSTR directory, LPDWORD size) {
  const std::string& profile = journal().profile;
  if (auto failure = detail::Enter(Call::GetUserProfileDirectory, [&] { return profile; })) return Fail(failure->code);
  const Object* object = Lookup(token, Object::Token);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if ((object->access & TOKEN_QUERY) == 0) return Fail(ERROR_ACCESS_DENIED);
  if (size == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // Counted in characters with the terminator: "C:\Users\Station" has 16, so 17 are needed. A size
  // of 16 fails and is replaced by 17, which lets the caller ask again.
  const DWORD needed = static_cast<DWORD>(profile.size() + 1);
  if (directory == nullptr || *size < needed) {
    *size = needed;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended into a huge
  // or negative wide character.
  for (std::size_t i = 0; i < profile.size(); ++i) directory[i] = static_cast<wchar_t>(static_cast<unsigned char>(profile[i]));
  directory[profile.size()] = L'\0';
  *size = needed;
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  // The subject is named from the handle while it is still open; once the code below has closed
  // it, the path or kind could no longer be found.
  const auto failure = detail::Enter(Call::CloseHandle, [&] {
    if (const std::string* path = detail::FileHandlePath(handle)) return *path;
    return std::string(handle == kCurrentProcess            ? "<current process>"
                       : Lookup(handle, Object::Token)      ? "<token>"
                       : detail::IsMutexHandle(handle)      ? "<mutex>"
                                                            : "<invalid handle>");
  });
  // Mutexes and files get the first try, and a handle that neither takes must be a token. The
  // process pseudo-handle skips all this, as there is nothing to free.
  if (handle != kCurrentProcess && !detail::CloseMutexHandle(handle) && !detail::CloseFileHandle(handle)) {
    Object* object = Lookup(handle, Object::Token);
    if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
    journal().handles.erase(object);
    delete object;
  }
  // An injected failure is reported only after the handle is gone, so a caller that sees it must
  // not close again. A bad handle has already returned ERROR_INVALID_HANDLE, whatever was
  // injected.
  return failure ? Fail(failure->code) : TRUE;
}

// Only the SID the library asks for is known: the Administrators group, S-1-5-32-544, which
// needs no domain.
BOOL CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID /*domainSid*/, PSID sid, DWORD* sidSize) {
  if (auto failure = detail::Enter(Call::CreateWellKnownSid, [&] {
        return type == WinBuiltinAdministratorsSid ? std::string("WinBuiltinAdministratorsSid")
                                                   : "<well-known SID " + std::to_string(type) + ">";
      })) {
    return Fail(failure->code);
  }
  if (sidSize == nullptr || type != WinBuiltinAdministratorsSid) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const std::vector<std::uint8_t> administrators = MakeSid(5, {32, 544});
  // Two sub-authorities make 8 + 4 * 2 = 16 bytes. A null buffer or a smaller size gets 16 back
  // through sidSize, so a first call can serve as the probe.
  const auto needed = static_cast<DWORD>(administrators.size());
  if (sid == nullptr || *sidSize < needed) {
    *sidSize = needed;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(sid, administrators.data(), administrators.size());
  *sidSize = needed;
  return TRUE;
}

HANDLE RegisterEventSourceA(LPCSTR serverName, LPCSTR sourceName) {
  if (auto failure = detail::Enter(Call::RegisterEventSource, [&] { return std::string(sourceName ? sourceName : "<null>"); })) {
    return FailHandle(failure->code);
  }
  // Only the local machine's log is simulated.
  if (serverName != nullptr && serverName[0] != '\0') return FailHandle(RPC_S_SERVER_UNAVAILABLE);
  // Must come before the object is made, as a std::string cannot be built from a null pointer.
  if (sourceName == nullptr) return FailHandle(ERROR_INVALID_PARAMETER);
  auto* object = new Object{Object::Source, 0, sourceName};
  journal().handles.insert(object);
  return object;
}

BOOL ReportEventA(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID userSid,
                  WORD numStrings, DWORD dataSize, LPCSTR* strings, LPVOID rawData) {
  // Looked up ahead of Enter so that the trace can name the source. A bad handle is refused only
  // afterwards, so the call still counts as a site and can have a failure injected.
  const Object* source = Lookup(eventLog, Object::Source);
  if (auto failure = detail::Enter(Call::ReportEvent, [&] { return source ? source->source : "<invalid handle>"; })) {
    return Fail(failure->code);
  }
  if (source == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (numStrings > 0 && strings == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (dataSize > 0 && rawData == nullptr) return Fail(ERROR_INVALID_PARAMETER);

  // Filled in locally and stored as the last step, so a call refused halfway through its strings
  // leaves no partial record.
  EventRecord record;
  if (userSid != nullptr) {
    record.userSid = detail::SidBytes(userSid);
    // A record whose userSid is empty therefore means that the caller passed none; a malformed one
    // is refused instead of being logged as absent.
    if (record.userSid.empty()) return Fail(ERROR_INVALID_SID);
  }
  for (WORD i = 0; i < numStrings; ++i) {
    if (strings[i] == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    // The scan stops one character past the limit: a string of 31839 is accepted, while 31840 or
    // more yields 31840 and is refused without reading further.
    const std::size_t length = strnlen(strings[i], kMaxInsertionString + 1);
    if (length > kMaxInsertionString) return Fail(ERROR_INVALID_PARAMETER);
    record.strings.emplace_back(strings[i], length);
  }
  record.source = source->source;
  record.type = type;
  record.category = category;
  record.eventId = eventId;
  // Just the size is kept; the raw bytes themselves are not read.
  record.rawDataSize = dataSize;
  journal().records.push_back(std::move(record));
  return TRUE;
}

BOOL DeregisterEventSource(HANDLE eventLog) {
  Object* object = Lookup(eventLog, Object::Source);
  // The source's name is copied for the trace before the object is deleted. As in CloseHandle, an
  // injected failure is returned after the release, and an invalid handle takes precedence over
  // it.
  const auto failure =
      detail::Enter(Call::DeregisterEventSource, [&] { return object ? object->source : "<invalid handle>"; });
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  journal().handles.erase(object);
  delete object;
  return failure ? Fail(failure->code) : TRUE;
}
