/* A program that uses tal64.dll as a programmer would from the release alone: the public header,
   one of the two import libraries, and tal64.dll in the program's folder beside the station's
   orvsec64.dll. Run on a station provisioned to read EXPECTED, it checks the header's contract:

     caller.exe EXPECTED

   a null options gets TAL_STATUS_ERROR and leaves the text as it was; the reading is EXPECTED
   and TAL_STATUS_OK, with no diagnostics; setting that word again goes through with
   TAL_STATUS_OK, and the reading after it is the same. Exit status 0 when all hold. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "start_options.h"

/* The text capacity: enough for the longest text of any call. */
#define CALLER_TEXT_CAPACITY 4096u

static int failures = 0;

static void Check(int holds, const char* what) {
  if (!holds) {
    printf("FAILED: %s\n", what);
    ++failures;
  }
}

static uint32_t Read(uint32_t expected, const char* when) {
  char text[CALLER_TEXT_CAPACITY] = "";
  uint32_t options = ~expected;
  const uint32_t status = TalGetStartOptions(&options, text, sizeof text);
  printf("TalGetStartOptions %s: word 0x%08x, result 0x%08x, text \"%s\"\n", when,
         (unsigned)options, (unsigned)status, text);
  Check(status == TAL_STATUS_OK, "the reading's result is TAL_STATUS_OK");
  Check(options == expected, "the word read is the one provisioned");
  Check(text[0] == '\0', "a clean reading has no diagnostics");
  return options;
}

int main(int argc, char** argv) {
  char* end = NULL;
  if (argc != 2) {
    fprintf(stderr, "usage: caller EXPECTED\n");
    return 2;
  }
  const uint32_t expected = (uint32_t)strtoul(argv[1], &end, 0);
  if (end == argv[1] || *end != '\0') {
    fprintf(stderr, "caller: EXPECTED must be a number, not \"%s\"\n", argv[1]);
    return 2;
  }

  char text[CALLER_TEXT_CAPACITY] = "untouched";
  uint32_t status = TalGetStartOptions(NULL, text, sizeof text);
  printf("TalGetStartOptions(NULL): result 0x%08x, text \"%s\"\n", (unsigned)status, text);
  Check(status == TAL_STATUS_ERROR, "a null options gets TAL_STATUS_ERROR");
  Check(strcmp(text, "untouched") == 0, "a null options leaves the text as it was");

  Read(expected, "before the set");

  text[0] = '\0';
  status = TalSetStartOptions(expected, text, sizeof text);
  printf("TalSetStartOptions(0x%08x): result 0x%08x, text \"%s\"\n", (unsigned)expected,
         (unsigned)status, text);
  Check(status == TAL_STATUS_OK, "setting the word in force again gets TAL_STATUS_OK");

  Read(expected, "after the set");

  printf("%s\n", failures == 0 ? "caller: all checks hold" : "caller: checks failed");
  return failures == 0 ? 0 : 1;
}
