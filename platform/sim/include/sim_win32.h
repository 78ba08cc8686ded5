// The subset of the Win32 API that the library uses, declared for native builds.
//
// Written from what the library expects of each function; the behaviour lives in
// platform/sim/*.cpp and is steered by tests through the headers under sim/.
// Types have the widths they have on 64-bit Windows: DWORD and LONG are 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using BOOL = std::int32_t;
using BOOLEAN = std::uint8_t;
using HRESULT = std::int32_t;
using REGSAM = DWORD;
using SIZE_T = std::size_t;

using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using PDWORD = DWORD*;
using LPVOID = void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using PCWSTR = const wchar_t*;

using HANDLE = void*;
using PHANDLE = HANDLE*;
// What CreateFileW and FindFirstFileW give when they fail; the same value as the pseudo-handle
// of the calling process.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
using HLOCAL = void*;
using PSID = void*;
using PSECURITY_DESCRIPTOR = void*;
using PULONG = ULONG*;
// The struct is declared but not defined here, so an HKEY is a pointer type of its own: passing
// one to CloseServiceHandle does not compile. It still converts silently to the void* of HANDLE,
// so the compiler does not catch one passed to CloseHandle.
struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
struct SC_HANDLE__;
using SC_HANDLE = SC_HANDLE__*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// ---- errors -------------------------------------------------------------------------------
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_PATH_NOT_FOUND = 3;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr LONG ERROR_NO_MORE_FILES = 18;
constexpr LONG ERROR_READ_FAULT = 30;
constexpr LONG ERROR_SHARING_VIOLATION = 32;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
constexpr LONG ERROR_ALREADY_EXISTS = 183;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_DIR_NOT_EMPTY = 145;
constexpr LONG ERROR_NOT_OWNER = 288;
constexpr LONG ERROR_SERVICE_DOES_NOT_EXIST = 1060;

// Read it directly after the call that failed, since a cleanup call in between may replace the
// code.
DWORD GetLastError();
void SetLastError(DWORD error);

// ---- memory -------------------------------------------------------------------------------
constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Returns NULL on success and the handle itself on failure, the reverse of the BOOL functions.
HLOCAL LocalFree(HLOCAL memory);

// ---- access rights ------------------------------------------------------------------------
constexpr DWORD DELETE = 0x00010000;
constexpr DWORD READ_CONTROL = 0x00020000;
constexpr DWORD WRITE_DAC = 0x00040000;
constexpr DWORD WRITE_OWNER = 0x00080000;
// The four rights above together: 0x10000 + 0x20000 + 0x40000 + 0x80000 = 0xF0000. SYNCHRONIZE is
// not part of it.
constexpr DWORD STANDARD_RIGHTS_REQUIRED = 0x000F0000;
constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD GENERIC_READ = 0x80000000;

// ---- registry -----------------------------------------------------------------------------
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u));
// Const rather than constexpr, because a reinterpret_cast is not allowed in a constant expression.
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u));

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
// Chooses the registry view and grants no right. Neither KEY_READ nor KEY_ALL_ACCESS contains it,
// so each open or create must add it: KEY_READ (0x20019) becomes 0x20119. OpensWithout64BitView()
// counts the calls that did not.
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_READ = READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
constexpr REGSAM KEY_ALL_ACCESS = STANDARD_RIGHTS_REQUIRED | KEY_QUERY_VALUE | KEY_SET_VALUE |
                                  KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY |
                                  KEY_CREATE_LINK;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
// The same four bytes in the other order: 1 is 01 00 00 00 as REG_DWORD and 00 00 00 01 here, so a
// reader has to check the type before using the data.
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_QWORD = 11;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
// This and the next value are not options to pass in: RegCreateKeyExA stores one of them in its
// disposition argument to tell a new key from an existing one.
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// The registry functions return their error code directly, so test the result against
// ERROR_SUCCESS and not as a BOOL: 0 is success.
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                     REGSAM desired, const SECURITY_ATTRIBUTES* security, PHKEY result,
                     LPDWORD disposition);
// dataSize goes in as the capacity of data and comes back as the size of the value, so it must be
// set again before each call. Stored strings need not end in a terminator.
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize);
// For REG_SZ, dataSize counts the terminator: the text "1" is 2 bytes.
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize);
LONG RegCloseKey(HKEY key);

// ---- service control manager --------------------------------------------------------------
constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
constexpr DWORD SERVICE_ALL_ACCESS = 0x000F01FF;
// Stands for "leave as it is" in the numeric arguments of ChangeServiceConfigA. Zero would not do,
// as it is a real start type.
constexpr DWORD SERVICE_NO_CHANGE = 0xFFFFFFFF;

// Being 0, this is also what a zero-filled QUERY_SERVICE_CONFIGA shows, so a start type counts
// only after the query has succeeded.
constexpr DWORD SERVICE_BOOT_START = 0;
constexpr DWORD SERVICE_SYSTEM_START = 1;
constexpr DWORD SERVICE_AUTO_START = 2;
constexpr DWORD SERVICE_DEMAND_START = 3;
constexpr DWORD SERVICE_DISABLED = 4;

constexpr DWORD SERVICE_KERNEL_DRIVER = 0x00000001;

// The string members point into the caller's buffer, behind the struct. The buffer must therefore
// be larger than sizeof and must outlive every use of the strings.
struct QUERY_SERVICE_CONFIGA {
  DWORD dwServiceType;
  DWORD dwStartType;
  DWORD dwErrorControl;
  LPSTR lpBinaryPathName;
  LPSTR lpLoadOrderGroup;
  DWORD dwTagId;
  LPSTR lpDependencies;
  LPSTR lpServiceStartName;
  LPSTR lpDisplayName;
};
using LPQUERY_SERVICE_CONFIGA = QUERY_SERVICE_CONFIGA*;

SC_HANDLE OpenSCManagerA(LPCSTR machineName, LPCSTR databaseName, DWORD desired);
SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD desired);
// Usually called twice: with too small a buffer it fails with ERROR_INSUFFICIENT_BUFFER and stores
// the required size in bytesNeeded, then again with a buffer of that size.
BOOL QueryServiceConfigA(SC_HANDLE service, LPQUERY_SERVICE_CONFIGA config, DWORD bufferSize,
                         LPDWORD bytesNeeded);
BOOL ChangeServiceConfigA(SC_HANDLE service, DWORD serviceType, DWORD startType,
                          DWORD errorControl, LPCSTR binaryPathName, LPCSTR loadOrderGroup,
                          LPDWORD tagId, LPCSTR dependencies, LPCSTR serviceStartName,
                          LPCSTR password, LPCSTR displayName);
BOOL CloseServiceHandle(SC_HANDLE handle);

// ---- process token and event log ----------------------------------------------------------
constexpr DWORD TOKEN_QUERY = 0x0008;
enum TOKEN_INFORMATION_CLASS { TokenUser = 1 };

struct SID_AND_ATTRIBUTES {
  PSID Sid;
  DWORD Attributes;
};
// Sid points to bytes that GetTokenInformation places behind this struct in the same buffer, so
// copying the struct alone does not keep the identifier.
struct TOKEN_USER {
  SID_AND_ATTRIBUTES User;
};

constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;

HANDLE GetCurrentProcess();
BOOL OpenProcessToken(HANDLE process, DWORD desired, PHANDLE token);
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info,
                         DWORD infoLength, PDWORD returnLength);
BOOL CloseHandle(HANDLE handle);
// Gives NULL on failure, not INVALID_HANDLE_VALUE. The handle is closed with
// DeregisterEventSource, not CloseHandle.
HANDLE RegisterEventSourceA(LPCSTR serverName, LPCSTR sourceName);
BOOL ReportEventA(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID userSid,
                  WORD numStrings, DWORD dataSize, LPCSTR* strings, LPVOID rawData);
BOOL DeregisterEventSource(HANDLE eventLog);
// The profile folder of the token's user.
BOOL GetUserProfileDirectoryW(HANDLE token, LPWSTR directory, LPDWORD size);

// ---- named mutexes and time ---------------------------------------------------------------
constexpr DWORD MUTEX_MODIFY_STATE = 0x0001;
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
// The wait did give ownership, so ReleaseMutex is still due; the previous owner ended without
// releasing, so what the mutex guards may be half changed.
constexpr DWORD WAIT_ABANDONED = 0x00000080;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
// The same bits as INFINITE, but this is an answer of a wait and INFINITE a timeout given to one.
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// A name is "Global\\name", or "alias\\name" in a private namespace this process has open.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name);
HANDLE OpenMutexW(DWORD desired, BOOL inheritHandle, LPCWSTR name);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Due once for each wait that answered WAIT_OBJECT_0 or WAIT_ABANDONED, from the thread that
// waited; after WAIT_TIMEOUT there is nothing to release.
BOOL ReleaseMutex(HANDLE mutex);

// ---- private namespaces and the security of named objects --------------------------------
enum WELL_KNOWN_SID_TYPE { WinBuiltinAdministratorsSid = 26 };
// The largest binary identifier: 1 byte revision, 1 byte count, 6 bytes authority and 15
// sub-authorities of 4 bytes, 8 + 60 = 68.
constexpr DWORD SECURITY_MAX_SID_SIZE = 68;
constexpr DWORD SDDL_REVISION_1 = 1;

BOOL CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID domainSid, PSID sid, DWORD* sidSize);
// The descriptor is local memory, freed with LocalFree.
BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR text, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* descriptor,
                                                          PULONG descriptorSize);
// A boundary descriptor: a name and the SIDs a caller must hold to be within it. Adding a SID
// may move the descriptor, hence the pointer to its handle.
HANDLE CreateBoundaryDescriptorW(LPCWSTR name, ULONG flags);
BOOL AddSIDToBoundaryDescriptor(HANDLE* boundary, PSID sid);
// Pass the handle as the last AddSIDToBoundaryDescriptor left it, since an earlier copy may be
// stale.
void DeleteBoundaryDescriptor(HANDLE boundary);
HANDLE CreatePrivateNamespaceW(LPSECURITY_ATTRIBUTES security, LPVOID boundary, LPCWSTR alias);
HANDLE OpenPrivateNamespaceW(LPVOID boundary, LPCWSTR alias);
BOOLEAN ClosePrivateNamespace(HANDLE space, ULONG flags);

// Join the halves as (high << 32) | low: 31226545 and 2457927680 give 134116992000000000, the time
// after a reset. The struct is only 4-byte aligned, so don't read it through a 64-bit pointer.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;

void GetSystemTimeAsFileTime(LPFILETIME time);

// ---- environment and files ----------------------------------------------------------------
constexpr DWORD MAX_PATH = 260;

// Sizes are in characters with the terminator. 0 means failure, and a result above size means the
// text did not fit: 300 for a buffer of 260 is no success.
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size);
// Compare with this before testing single bits: with all bits set, a failed call would otherwise
// look like a folder and a link.
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
// A link to a folder carries this along with FILE_ATTRIBUTE_DIRECTORY, so code that walks a tree
// must test it first or it leaves the tree through the link.
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;

DWORD GetFileAttributesW(LPCWSTR path);
BOOL PathFileExistsW(LPCWSTR path);
BOOL PathIsDirectoryEmptyW(LPCWSTR path);
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR destination, DWORD flags);
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
// Removes an empty folder; ERROR_DIR_NOT_EMPTY for one that holds anything, and a link is
// removed itself, never what it names.
BOOL RemoveDirectoryW(LPCWSTR path);

// Listing a folder: the entries whose names match the last part of a pattern ('*' and '?'),
// one at a time; ERROR_NO_MORE_FILES after the last.
struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  wchar_t cFileName[MAX_PATH];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

// Fails with INVALID_HANDLE_VALUE, not NULL. On success data already holds the first entry, so
// handle it before calling FindNextFileW.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
// FALSE means either the end or an error; only a last error of ERROR_NO_MORE_FILES shows that the
// listing is complete.
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
BOOL FindClose(HANDLE find);

// Reading a file, closed with CloseHandle.
constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
// Left incomplete because reads here are synchronous; callers pass a null pointer.
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

HANDLE CreateFileW(LPCWSTR path, DWORD desired, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
// TRUE with a read count of 0 is the end of the file. A count below toRead is no error, so loop
// until 0.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);

// ---- COM and the shell --------------------------------------------------------------------
struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr HRESULT S_OK = 0;
// A success code, so SUCCEEDED accepts it while a comparison with S_OK does not.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
// A failure that adds no initialisation, so it must not be balanced by CoUninitialize; the thread
// stays in the apartment it had.
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Being 0, it cannot be tested with &; the absence of COINIT_APARTMENTTHREADED is what asks for
// this kind.
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
constexpr DWORD CLSCTX_ALL = 0x17;

constexpr DWORD FOF_SILENT = 0x0004;
constexpr DWORD FOF_NOCONFIRMATION = 0x0010;
constexpr DWORD FOF_ALLOWUNDO = 0x0040;
constexpr DWORD FOF_NOCONFIRMMKDIR = 0x0200;
constexpr DWORD FOF_NOERRORUI = 0x0400;

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  // Protected and not virtual, so that deleting through an interface pointer does not compile:
  // objects end through Release.
  ~IUnknown() = default;
};
struct IBindCtx;
struct IFileOperationProgressSink;
struct IShellItem : IUnknown {
 protected:
  ~IShellItem() = default;
};
struct IFileOperation : IUnknown {
  virtual HRESULT SetOperationFlags(DWORD flags) = 0;
  virtual HRESULT DeleteItem(IShellItem* item, IFileOperationProgressSink* sink) = 0;
  // DeleteItem only queues an item; the deletion happens here. S_OK can also follow a partly
  // aborted run, so a caller that needs the tree gone has to look at the path.
  virtual HRESULT PerformOperations() = 0;

 protected:
  ~IFileOperation() = default;
};

extern const IID IID_IShellItem;
extern const IID IID_IFileOperation;
extern const CLSID CLSID_FileOperation;

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();
HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID iid,
                         LPVOID* object);
HRESULT SHCreateItemFromParsingName(PCWSTR path, IBindCtx* bindContext, REFIID iid,
                                    void** object);

// ---- runtime library ----------------------------------------------------------------------
using _invalid_parameter_handler = void (*)(const wchar_t* expression, const wchar_t* function,
                                            const wchar_t* file, unsigned int line,
                                            std::uintptr_t reserved);
// Returns the handler installed before, which a caller keeps in order to put it back.
_invalid_parameter_handler _set_invalid_parameter_handler(_invalid_parameter_handler handler);

// ---- the station's security-status library ------------------------------------------------
extern "C" int getSecureStatus(void);
extern "C" int getDomainController(void);
