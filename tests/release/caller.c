/* A program that uses tal64.dll as a programmer would from the release alone: the public header,
   and either one of the two import libraries or none. Run on a station provisioned to read
   EXPECTED, it checks the header's contract:

     caller.exe EXPECTED              bound to tal64.dll through an import library: tal64.dll
                                      and the station's orvsec64.dll lie in the program's folder
     caller.exe EXPECTED DLL_PATH     built with -DCALLER_LOADS: loads tal64.dll by its full path
                                      as the header says, so that orvsec64.dll comes from
                                      tal64.dll's folder, not the program's

   a null options gets TAL_STATUS_ERROR and leaves the text as it was; the reading is EXPECTED
   and TAL_STATUS_OK, with no diagnostics; setting that word again goes through with
   TAL_STATUS_OK, and the reading after it is the same. Exit status 0 when all hold. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef CALLER_LOADS
#include <windows.h>
#endif

#include "start_options.h"

static int failures = 0;
static TalGetStartOptionsFn get_options;
static TalSetStartOptionsFn set_options;

static void Check(int holds, const char* what) {
  if (!holds) {
    printf("FAILED: %s\n", what);
    ++failures;
  }
}

static void Read(uint32_t expected, const char* when) {
  char text[TAL_TEXT_CAPACITY] = "";
  uint32_t options = ~expected;
  const uint32_t status = get_options(&options, text, sizeof text);
  printf("TalGetStartOptions %s: word 0x%08x, result 0x%08x, text \"%s\"\n", when,
         (unsigned)options, (unsigned)status, text);
  Check(status == TAL_STATUS_OK, "the reading's result is TAL_STATUS_OK");
  Check(options == expected, "the word read is the one provisioned");
  Check(text[0] == '\0', "a clean reading has no diagnostics");
}

#ifdef CALLER_LOADS
/* LoadLibraryExW with the DLL's own folder and the system folders as the only places its
   imports are looked for; then both exports by name. */
static int Load(const char* path) {
  wchar_t wide[MAX_PATH];
  HMODULE library;
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) == 0) return 0;
  library = LoadLibraryExW(wide, NULL, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (library == NULL) {
    printf("LoadLibraryExW(%s) failed: error %lu\n", path, (unsigned long)GetLastError());
    return 0;
  }
  /* Through void (*)(void), the function pointer type that converts to any other unwarned. */
  get_options = (TalGetStartOptionsFn)(void (*)(void))GetProcAddress(library, "TalGetStartOptions");
  set_options = (TalSetStartOptionsFn)(void (*)(void))GetProcAddress(library, "TalSetStartOptions");
  return get_options != NULL && set_options != NULL;
}
#endif

int main(int argc, char** argv) {
  char* end = NULL;
#ifdef CALLER_LOADS
  const int arguments = 3;
#else
  const int arguments = 2;
#endif
  if (argc != arguments) {
    fprintf(stderr, "usage: caller EXPECTED%s\n", arguments == 3 ? " DLL_PATH" : "");
    return 2;
  }
  const uint32_t expected = (uint32_t)strtoul(argv[1], &end, 0);
  if (end == argv[1] || *end != '\0') {
    fprintf(stderr, "caller: EXPECTED must be a number, not \"%s\"\n", argv[1]);
    return 2;
  }
#ifdef CALLER_LOADS
  if (!Load(argv[2])) {
    printf("caller: tal64.dll or its exports could not be loaded from %s\n", argv[2]);
    return 1;
  }
#else
  get_options = TalGetStartOptions;
  set_options = TalSetStartOptions;
#endif

  char text[TAL_TEXT_CAPACITY] = "untouched";
  uint32_t status = get_options(NULL, text, sizeof text);
  printf("TalGetStartOptions(NULL): result 0x%08x, text \"%s\"\n", (unsigned)status, text);
  Check(status == TAL_STATUS_ERROR, "a null options gets TAL_STATUS_ERROR");
  Check(strcmp(text, "untouched") == 0, "a null options leaves the text as it was");

  Read(expected, "before the set");

  text[0] = '\0';
  status = set_options(expected, text, sizeof text);
  printf("TalSetStartOptions(0x%08x): result 0x%08x, text \"%s\"\n", (unsigned)expected,
         (unsigned)status, text);
  Check(status == TAL_STATUS_OK, "setting the word in force again gets TAL_STATUS_OK");

  Read(expected, "after the set");

  printf("%s\n", failures == 0 ? "caller: all checks hold" : "caller: checks failed");
  return failures == 0 ? 0 : 1;
}
