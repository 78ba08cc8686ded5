/* The exported interface of tal64.dll: the start-options word, the results, and the two
   functions that read and set the start options of the station. */
#ifndef TAL_START_OPTIONS_H
#define TAL_START_OPTIONS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t StartOptions;

/* Option bits. Manual logon is a negative: the word 0 is automatic logon, all else off. */
#define TAL_OPT_SERVICES            0x00000001u /* services and drivers start with Windows */
#define TAL_OPT_MESH                0x00000002u /* mesh networking drivers start */
#define TAL_OPT_MANUAL_LOGON        0x00000100u /* Windows does not log on automatically */
#define TAL_OPT_RESTRICTED_DESKTOP  0x00000200u /* the user gets the restricted desktop */
#define TAL_OPT_RESTRICTED_SHUTDOWN 0x00000400u /* no shut down commands on that desktop */
#define TAL_OPT_VALID_MASK          0x00000703u

/* Results: exactly one is returned, ranked from best to worst. */
#define TAL_STATUS_OK       0x00010000u /* read or written cleanly, the word needed no correction */
#define TAL_STATUS_ADJUSTED 0x00020000u /* went through, but corrected or inconsistent */
#define TAL_STATUS_ERROR    0x00040000u /* reading or writing at least one setting failed */

/* Reads the options in force into *options. text (may be null) receives diagnostic lines,
   appended to the terminated string it holds; capacity is its size in bytes. */
uint32_t TalGetStartOptions(uint32_t* options, char* text, uint32_t capacity);

/* Corrects the requested word by the consistency rules, writes every setting it stands for
   and records the change in the event log. */
uint32_t TalSetStartOptions(uint32_t requested, char* text, uint32_t capacity);

typedef uint32_t (*TalGetStartOptionsFn)(uint32_t* options, char* text, uint32_t capacity);
typedef uint32_t (*TalSetStartOptionsFn)(uint32_t requested, char* text, uint32_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* TAL_START_OPTIONS_H */
