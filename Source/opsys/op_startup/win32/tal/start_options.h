/* The exported interface of tal64.dll: the start-options word, the results, and the two
   functions that read and set the start options of the station.

   Loading. tal64.dll imports orvsec64.dll, the station's security-status library, which lies
   in the same folder. Load tal64.dll so that this import is searched for in tal64.dll's own
   folder and the system folders only, never in the current directory or along PATH (where
   anybody might plant a DLL of that name):
       LoadLibraryExW(L"C:\\full\\path\\tal64.dll", NULL,
                      LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
   or keep tal64.dll and orvsec64.dll beside the program's own executable and link to it (the
   program's folder is searched first). A plain LoadLibraryW of a full path from another folder
   is not enough: its dependencies are searched for in the program's folder, the system folders,
   the current directory and PATH, not in tal64.dll's folder.

   Changes are serialised across the station. TalSetStartOptions holds a station-wide mutex
   from before it reads the options in force until after it has recorded the change, so that
   changes from other processes, sessions and threads wait for each other (up to a minute; then
   the call changes nothing and returns TAL_STATUS_ERROR with a line saying so, as it does, with
   the reason, when the mutex cannot be had at all). On Windows the mutex is
   "Orvane\\OrvaneStartupOptions" in the private namespace of the alias "Orvane" bound by the
   boundary descriptor "OrvaneStartupOptions" with the Administrators group's SID (S-1-5-32-544),
   the namespace and the mutex made with the access list "D:P(A;;GA;;;BA)(A;;GA;;;SY)"
   (Administrators and SYSTEM), so that only administrators can make or open it and nobody can
   take its name first; where
   CreateBoundaryDescriptorW returns NULL (Wine) it is "Global\\OrvaneStartupOptions". A mutex
   whose holder ended mid-change is taken over, and the change then writes every setting.
   TalGetStartOptions waits for a change in progress the same way (it never creates the
   namespace or the mutex, and reads without waiting when it cannot open them), so that it
   never reports half of one as a clean state; a reading that outlasts the wait goes ahead,
   says so in a line of its own and is TAL_STATUS_ADJUSTED at best. Other programs may take the
   same lock to keep the start options still: the same boundary, SID and alias, the namespace
   made or opened and kept open while they hold the mutex in it, the global name only where
   there is no boundary descriptor.

   Whose desktop. The desktop options (TAL_OPT_RESTRICTED_DESKTOP, TAL_OPT_RESTRICTED_SHUTDOWN)
   are the shell restriction policies under HKEY_CURRENT_USER and the Power User Menu folder
   %LOCALAPPDATA%\Microsoft\Windows\WinX (with its backup "WinX.TalBak" beside it) of the
   user the calling process runs as; only the policy "NoClose" is machine-wide, under
   HKEY_LOCAL_MACHINE. Called from a service or an agent running as LocalSystem, they are the
   system account's own, which nobody logs on with: call as the user whose desktop is meant.
   A secured station (orvsec64.dll's getSecureStatus answers 1) leaves its desktop to Group
   Policy: neither call reads or writes the desktop there, and its bits read clear.

   Rights. A reading needs only to read: the Winlogon key, the stored logon credentials of a
   secured station (HKEY_LOCAL_MACHINE\SOFTWARE\Kalvor\Orvane\Autologon), the policy keys,
   the user's own HKEY_CURRENT_USER\Software\Kalvor\Orvane and profile folder, GENERIC_READ
   on the service control manager and SERVICE_QUERY_CONFIG on each service; a caller denied
   every right to write reads exactly what an administrator reads. A change needs, beyond that,
   SC_MANAGER_CREATE_SERVICE on the service control manager and SERVICE_ALL_ACCESS on each
   service, write access to the Winlogon key, to HKEY_LOCAL_MACHINE\...\Policies\Explorer
   and to HKEY_LOCAL_MACHINE\SOFTWARE\Kalvor\Orvane, write access to the user's own policy
   keys, to HKEY_CURRENT_USER\Software\Kalvor\Orvane (where the record of which folder holds
   the user's Power User Menu is kept) and to the profile folder, and the right to report to the
   Application event log: in practice an elevated administrator, or LocalSystem. A change
   without a right names every setting it could not write and returns TAL_STATUS_ERROR. It
   marks itself in progress, where it may, with the value "StartOptionsChangeBegun" under
   HKEY_LOCAL_MACHINE\SOFTWARE\Kalvor\Orvane (1 before its first write, 0 after its record); a
   reading that finds the mark set says the last change did not finish, and the next change
   rewrites every setting. A change whose mark stays set returns TAL_STATUS_ERROR.

   The Power User Menu folder. A change hides the menu by moving "WinX" into "WinX.TalBak" and
   gives it back the other way; which of them holds the user's own menu is recorded in
   HKEY_CURRENT_USER\Software\Kalvor\Orvane "PowerUserMenuInBackup" (REG_DWORD 1 or 0). An
   empty folder in the way is removed; one that holds anything is renamed aside beside itself
   and kept. The folders are used only on a local drive ("C:\..."), never on a share or a
   device path, and never through a junction or a symbolic link.

   Texts and threads. Diagnostic text goes only into the caller's buffer, and no call ever sees
   another's. Each call installs its own invalid-parameter handler of the runtime for its
   duration and puts the caller's back on return; as that handler is one setting for the
   process, make one call at a time within a process.

   Neither function lets an exception escape, and neither keeps any state between calls: the
   registry, the service configuration and the user's profile are the state. */
#ifndef TAL_START_OPTIONS_H
#define TAL_START_OPTIONS_H

#include <stdint.h>

/* TAL_VERSION_MAJOR, _MINOR, _PATCH and TAL_VERSION_STRING: the release this header is of. */
#include "tal64_version.h"

/* tal64.dll is a 64-bit DLL, and a 32-bit process cannot load it. */
#if defined(_WIN32) && !defined(_WIN64)
#error "tal64.dll is a 64-bit DLL: build this program for x64, a 32-bit program cannot load it"
#endif

#ifdef __cplusplus
#define TAL_NOEXCEPT noexcept
extern "C" {
#else
#define TAL_NOEXCEPT
#endif

typedef uint32_t StartOptions;

/* Option bits. Manual logon is a negative: the word 0 is automatic logon, all else off. */
#define TAL_OPT_SERVICES            0x00000001u /* services and drivers start with Windows */
#define TAL_OPT_MESH                0x00000002u /* mesh networking drivers start */
#define TAL_OPT_MANUAL_LOGON        0x00000100u /* Windows does not log on automatically */
#define TAL_OPT_RESTRICTED_DESKTOP  0x00000200u /* the user gets the restricted desktop */
#define TAL_OPT_RESTRICTED_SHUTDOWN 0x00000400u /* no shut down commands on that desktop */
#define TAL_OPT_VALID_MASK          0x00000703u

/* Every other bit is undefined. A reading never sets one. A change clears them before it writes
   anything: its text gets the rules' line "Unknown startup flags found.\n", its result is
   TAL_STATUS_ADJUSTED (TAL_STATUS_ERROR when a setting could not be written), and the station
   is set as the request's defined bits, corrected by the rules, say. */

/* Results: exactly one is returned, ranked from best to worst. */
#define TAL_STATUS_OK       0x00010000u /* read or written cleanly, the word needed no correction */
#define TAL_STATUS_ADJUSTED 0x00020000u /* went through, but corrected or inconsistent */
#define TAL_STATUS_ERROR    0x00040000u /* reading or writing at least one setting failed */

/* What a reading's word means. A bit is set only for a setting read as wholly on: a service
   group whose every service has its group's start type, a Winlogon "AutoAdminLogon" that reads
   as anything but "1" (manual logon), policies that form a restricted desktop. A setting that
   is off, partly on, unreadable or inconsistent leaves its bit clear, so only an OK word is the
   station as it stands:
     TAL_STATUS_OK        every setting read, and the word is what the station holds.
     TAL_STATUS_ADJUSTED  either the station holds a word the consistency rules correct, and the
                          word returned is the corrected one (a line per rule says which bits it
                          set or cleared); or a setting is partly on or inconsistent (a group
                          with some services at another start type, policies that form no
                          desktop, a menu folder that disagrees with them), or the reading met a
                          change in progress or one that did not finish. The word is then the
                          settings as far as they read: a partly-on group's bit is clear,
                          policies that form no desktop leave both desktop bits clear, a menu
                          folder that disagrees leaves the bits the policies form. The rules are
                          not applied then.
     TAL_STATUS_ERROR     a setting could not be read (a service that is missing or may not be
                          queried, an "AutoAdminLogon" that is missing or longer than one character):
                          its bit is clear whatever the rest of its group does, and the rules are
                          not applied.
   Never hand a word that is not OK back to TalSetStartOptions as if it described the station.

   What a change's result means, and what the next reading shows.
     TAL_STATUS_OK        every setting was written as requested, and no rule corrected it: a
                          reading now returns the requested word (its defined bits) with OK.
     TAL_STATUS_ADJUSTED  the rules corrected the request (a line per rule), and every setting
                          was written as corrected.
     TAL_STATUS_ERROR     a setting could not be written, or the change was refused (another
                          change held the station for a minute, or the lock could not be had:
                          then nothing was read, written or recorded).
   After ADJUSTED or ERROR, the change's lines name every option that a reading will show
   otherwise than requested. A change does not hand back the corrected word: read the options
   afterwards to learn it.

   Text format. Each line ends in "\n", or in "\t\n" for the lines about one service, one
   policy or the menu folder; the texts are fixed and may be matched. The release's lines.json
   lists every line the library can write: its text, what kind of line it is, the options it
   is about and whether a change can mend what it reports. An ERROR comes with a line
   naming what failed, unless a platform call failed in a way the library has no line for (a
   failed allocation, say). */

/* Diagnostic text. text is a terminated string (empty, or lines of the caller's own) to which a
   call appends its lines; capacity is the buffer's size in bytes. No reading or change writes
   more than TAL_TEXT_LONGEST bytes (a reading that finds every setting unreadable or in doubt,
   every policy of the wrong type; a change that can write none of them), and TAL_TEXT_CAPACITY,
   the size to pass, holds that with room to spare. The library keeps every line whole on its
   way to the caller's buffer: only a buffer smaller than that can lose lines. A line that does
   not fit empties the buffer and the lines after it start afresh. A null text or a capacity of
   0 gets no text. */
#define TAL_TEXT_LONGEST 3496u
#define TAL_TEXT_CAPACITY 4096u

/* Lines lost. The library only appends, and a line that does not fit empties the whole text,
   so a caller tells a loss by a line of its own in front: pass, say, "#\n" (no line of the
   library's starts with "#"). When the text still starts with it after the call, every line
   the call wrote follows it; when it does not, lines were lost. Without such a line an emptied
   text cannot be told from a call that wrote none: an empty text with a result other than
   TAL_STATUS_OK is what a loss looks like, but some of those results come with no line at all. */

/* Reads the options in force into *options. A null options gets TAL_STATUS_ERROR: nothing is
   read and nothing is written, the text included. */
uint32_t TalGetStartOptions(uint32_t* options, char* text, uint32_t capacity) TAL_NOEXCEPT;

/* Corrects the requested word by the consistency rules, writes every setting it stands for
   and records the change in the event log. */
uint32_t TalSetStartOptions(uint32_t requested, char* text, uint32_t capacity) TAL_NOEXCEPT;

typedef uint32_t (*TalGetStartOptionsFn)(uint32_t* options, char* text, uint32_t capacity);
typedef uint32_t (*TalSetStartOptionsFn)(uint32_t requested, char* text, uint32_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* TAL_START_OPTIONS_H */
