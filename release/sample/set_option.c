/* set_option: turns one start option of this station on or off through tal64.dll, as a
   program of yours would: it reads the options, sets them with that one changed, and reads them
   back, handling every result of both calls and printing every line they wrote.

     set_option BIT on|off [CAPACITY]

   BIT is one of the option bits of start_options.h, for instance 0x002 (TAL_OPT_MESH);
   CAPACITY is the size of the text buffer handed to the library, TAL_TEXT_CAPACITY unless given
   (a smaller one shows how a caller tells that lines were lost).

   Exit status: 0 the option is as asked and reads back cleanly; 1 the reading before the change
   was not clean (nothing was changed), or the change went through otherwise than asked (the
   rules corrected it); 2 a setting could not be read or written, or the change was refused;
   3 the arguments were wrong.

   A change needs an administrator (start_options.h, "Rights"). Keep tal64.dll and the station's
   orvsec64.dll beside this program, or load tal64.dll by its full path as the header says. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "start_options.h"

/* A line of this program's own in front of the library's: while the text still starts with it,
   no line was lost (start_options.h, "Lines lost"). */
static const char kOwnLine[] = "#\n";

static char text[TAL_TEXT_CAPACITY];
static uint32_t capacity = TAL_TEXT_CAPACITY;

static void StartText(void) { memcpy(text, kOwnLine, sizeof kOwnLine); }

/* The result's name; NULL for a value that is none of the three. */
static const char* ResultName(uint32_t result) {
  switch (result) {
    case TAL_STATUS_OK: return "TAL_STATUS_OK";
    case TAL_STATUS_ADJUSTED: return "TAL_STATUS_ADJUSTED";
    case TAL_STATUS_ERROR: return "TAL_STATUS_ERROR";
    default: return NULL;
  }
}

/* Prints the call's result and each line it wrote. A line ending in "\t\n" is about one
   service, one policy or the menu folder; the others ("\n") about the word or the station. */
static void Report(const char* call, uint32_t options, uint32_t result) {
  const char* name = ResultName(result);
  const char* line = text;
  printf("%s: word 0x%08x, result %s\n", call, (unsigned)options, name != NULL ? name : "unknown");
  if (strncmp(text, kOwnLine, strlen(kOwnLine)) == 0) {
    line += strlen(kOwnLine);
  } else {
    printf("  lines were lost: a line did not fit in %u bytes and emptied the text; what is left:\n",
           (unsigned)capacity);
  }
  while (*line != '\0') {
    const char* end = strchr(line, '\n');
    size_t length = end != NULL ? (size_t)(end - line) : strlen(line);
    const int aboutOne = length > 0 && line[length - 1] == '\t';
    printf("  line: %.*s%s\n", (int)(length - (size_t)aboutOne), line,
           aboutOne ? "   [about one service, policy or the menu folder]" : "");
    line += length + (end != NULL ? 1 : 0);
  }
}

static int Usage(void) {
  fprintf(stderr, "usage: set_option BIT on|off [CAPACITY]\n"
                  "  BIT: one bit of 0x%08x (start_options.h), for instance 0x002 for mesh networking\n",
          (unsigned)TAL_OPT_VALID_MASK);
  return 3;
}

int main(int argc, char** argv) {
  char* end = NULL;
  if (argc < 3 || argc > 4) return Usage();
  const unsigned long bit = strtoul(argv[1], &end, 0);
  if (end == argv[1] || *end != '\0' || bit == 0 || (bit & (bit - 1)) != 0 || (bit & ~TAL_OPT_VALID_MASK) != 0) {
    return Usage();
  }
  const int on = strcmp(argv[2], "on") == 0;
  if (!on && strcmp(argv[2], "off") != 0) return Usage();
  if (argc == 4) {
    const unsigned long asked = strtoul(argv[3], &end, 0);
    if (end == argv[3] || *end != '\0' || asked < sizeof kOwnLine || asked > TAL_TEXT_CAPACITY) {
      fprintf(stderr, "set_option: CAPACITY is a size from %u to %u bytes\n", (unsigned)sizeof kOwnLine,
              (unsigned)TAL_TEXT_CAPACITY);
      return 3;
    }
    capacity = (uint32_t)asked;
  }

  /* Only a clean reading is the station as it stands: a word read with any other result must
     not be handed back to TalSetStartOptions as if it were. */
  uint32_t before = 0;
  StartText();
  uint32_t result = TalGetStartOptions(&before, text, capacity);
  Report("TalGetStartOptions", before, result);
  switch (result) {
    case TAL_STATUS_OK:
      break;
    case TAL_STATUS_ADJUSTED:
      printf("The station is in no state one word describes, or in one the rules correct: nothing was changed.\n"
             "Set a whole word to mend it.\n");
      return 1;
    case TAL_STATUS_ERROR:
      printf("A setting could not be read: nothing was changed.\n");
      return 2;
    default:
      printf("A result this program does not know: nothing was changed.\n");
      return 2;
  }

  const uint32_t requested = on ? before | (uint32_t)bit : before & ~(uint32_t)bit;
  if (requested == before) {
    printf("Option 0x%08x is %s already: nothing to change.\n", (unsigned)bit, argv[2]);
    return 0;
  }
  StartText();
  result = TalSetStartOptions(requested, text, capacity);
  Report("TalSetStartOptions", requested, result);
  int status = 0;
  switch (result) {
    case TAL_STATUS_OK:
      printf("Every setting was written as asked.\n");
      break;
    case TAL_STATUS_ADJUSTED:
      printf("The rules corrected the request (the lines say how), and every setting was written as corrected.\n");
      status = 1;
      break;
    case TAL_STATUS_ERROR:
      printf("A setting could not be written, or the change was refused (the lines say which).\n");
      status = 2;
      break;
    default:
      printf("A result this program does not know.\n");
      status = 2;
      break;
  }

  /* A change does not hand back the word it made: the reading after it tells. */
  uint32_t after = 0;
  StartText();
  result = TalGetStartOptions(&after, text, capacity);
  Report("TalGetStartOptions", after, result);
  if (result != TAL_STATUS_OK) {
    printf("The reading after the change is not clean.\n");
    return result == TAL_STATUS_ADJUSTED && status < 2 ? 1 : 2;
  }
  if (((after & (uint32_t)bit) != 0) != on) {
    printf("Option 0x%08x does not read %s after the change.\n", (unsigned)bit, argv[2]);
    return status > 1 ? status : 1;
  }
  printf("Option 0x%08x reads %s.\n", (unsigned)bit, argv[2]);
  return status;
}
