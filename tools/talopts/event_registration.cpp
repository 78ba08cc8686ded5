/*
 * Checks, writes and removes the registry key through which the event log finds the text of the
 * change records. CarriesMessageTable tells whether a DLL can supply that text,
 * WritableByOrdinaryUsers names what ordinary users could alter, and WriteEventRegistration and
 * RemoveEventRegistration create and delete the key. The functions share no state and do not call
 * one another: writing refuses only a path with a semicolon, so a caller who wants the other two
 * answers has to ask for them first.
 */
#include "event_registration.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "handles.h"
#include "win32_text.h"

namespace talopts {
namespace {

BOOL CALLBACK FoundName(HMODULE, LPCWSTR, LPWSTR, LONG_PTR found) {
  *reinterpret_cast<bool*>(found) = true;
  return FALSE;  // one is enough
}

// Well-known groups every ordinary user belongs to, and the guests.
constexpr const wchar_t* kOrdinaryUsers[] = {L"S-1-1-0", L"S-1-5-11", L"S-1-5-32-545", L"S-1-5-4", L"S-1-5-32-546"};

// Compares the SID's text form exactly, so only membership in the list counts; a group that merely
// contains ordinary users is not recognised.
bool OrdinaryUser(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return false;
  const tal::LocalMemory owner(text);
  bool ordinary = false;
  for (const wchar_t* known : kOrdinaryUsers) ordinary = ordinary || wcscmp(text, known) == 0;
  return ordinary;
}

// True when the object's DACL allows ordinary users any of the rights in mask.
bool Writable(const std::wstring& path, DWORD mask) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                            nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  // dacl points into descriptor's memory, so the descriptor must live until the loop is over, and
  // dacl is never freed by itself.
  const tal::LocalMemory owner(descriptor);
  bool writable = dacl == nullptr;  // no DACL: everybody may do everything
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount && !writable; ++i) {
    ACE_HEADER* header = nullptr;
    // The cast below fits only the plain allowing entry, since other entry types may be laid out
    // differently. An inherit-only entry grants nothing on this object, only on its children.
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&header)) || header->AceType != ACCESS_ALLOWED_ACE_TYPE ||
        (header->AceFlags & INHERIT_ONLY_ACE))
      continue;
    const auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    // The entry holds its SID in place, starting at SidStart, so that field's address serves as
    // the PSID.
    writable = (ace->Mask & mask) != 0 && OrdinaryUser(const_cast<DWORD*>(&ace->SidStart));
  }
  return writable;
}

}  // namespace

bool CarriesMessageTable(const std::wstring& file, std::string& error) {
  // Mapped as data, the DLL runs none of its code and loads none of its imports.
  HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) {
    error = Utf8(file) + " is not a DLL that can be loaded for its resources: " + WindowsErrorText(GetLastError());
    return false;
  }
  bool found = false;
  // The return value is ignored because it is FALSE when FoundName stops the enumeration, which is
  // the good case; found carries the answer.
  EnumResourceNamesW(module, MAKEINTRESOURCEW(11) /* RT_MESSAGETABLE */, FoundName, reinterpret_cast<LONG_PTR>(&found));
  bool message = false;
  if (found) {
    wchar_t* text = nullptr;
    // Inserts are ignored because there are no arguments to fill them with. The call allocates the
    // buffer and stores its address in text, which stays null on failure.
    message = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                             module, 0, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr) != 0;
    const tal::LocalMemory owner(text);
  }
  FreeLibrary(module);
  if (!found) {
    error = Utf8(file) + " carries no message table, so the events would show no text of their own";
  } else if (!message) {
    error = Utf8(file) + " carries a message table without message 0, the text of the change records";
  }
  return found && message;
}

std::vector<std::string> WritableByOrdinaryUsers(const std::wstring& file) {
  std::vector<std::string> writable;
  // "C:\x\a.dll" gives "C:\x". Without a backslash find_last_of returns npos, folder equals file,
  // and the test below skips the folder.
  const std::wstring folder = file.substr(0, file.find_last_of(L'\\'));
  // Whoever can add or delete entries in the folder can replace the file without any right on the
  // file itself. WRITE_DAC and WRITE_OWNER count because they let their holder grant the rest.
  constexpr DWORD kFolderWrite = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER |
                                 GENERIC_WRITE | GENERIC_ALL;
  constexpr DWORD kFileWrite = FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                               GENERIC_ALL;
  if (!folder.empty() && folder != file && Writable(folder, kFolderWrite)) writable.push_back("the folder " + Utf8(folder));
  if (Writable(file, kFileWrite)) writable.push_back("the file " + Utf8(file));
  return writable;
}

bool WriteEventRegistration(const std::wstring& messageFile, std::string& error) {
  // The event log reads EventMessageFile as a list separated by ';', so such a path would
  // name other files.
  if (messageFile.find(L';') != std::wstring::npos) {
    error = "cannot register " + Utf8(messageFile) + ": a path with ';' reads as a list of files";
    return false;
  }
  const std::wstring path = Wide(EventSourceKey());
  tal::RegKey key;
  // Opens the key if it exists, so registering again overwrites the values. KEY_WOW64_64KEY picks
  // the 64-bit view whatever the bitness of this process, and removal must name the same view.
  LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, key.put(), nullptr);
  if (status != ERROR_SUCCESS) {
    error = "cannot create the key HKEY_LOCAL_MACHINE\\" + EventSourceKey() + ": " + WindowsErrorText(status);
    return false;
  }
  // REG_SZ: the path is literal, so a '%' in a folder name must not be expanded.
  const DWORD bytes = static_cast<DWORD>((messageFile.size() + 1) * sizeof(wchar_t));
  // The size is in bytes and counts the terminator: the 8 characters of "C:\a.dll" make (8 + 1) *
  // 2 = 18.
  status = RegSetValueExW(key.get(), kEventMessageFileValue, 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(messageFile.c_str()), bytes);
  if (status == ERROR_SUCCESS) {
    const DWORD types = kTypesSupported;
    status = RegSetValueExW(key.get(), kTypesSupportedValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                            sizeof types);
  }
  if (status != ERROR_SUCCESS) {
    error = "cannot write the values of HKEY_LOCAL_MACHINE\\" + EventSourceKey() + ": " +
            WindowsErrorText(status);
    return false;
  }
  return true;
}

// A key that is not there counts as success with removed false, so removing twice is no error.
bool RemoveEventRegistration(bool& removed, std::string& error) {
  const std::wstring path = Wide(EventSourceKey());
  const LONG status = RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), KEY_WOW64_64KEY, 0);
  removed = status == ERROR_SUCCESS;
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return true;
  error = "cannot remove the key HKEY_LOCAL_MACHINE\\" + EventSourceKey() + ": " + WindowsErrorText(status);
  return false;
}

}  // namespace talopts
