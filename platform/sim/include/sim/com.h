// Control of simulated COM and the shell's file operation.
//
// Each thread has an apartment state: CoInitializeEx puts a thread that is in none into the
// kind it asks for (S_OK), counts a repeat of the same kind (S_FALSE, to be balanced all the
// same) and refuses the other kind (RPC_E_CHANGED_MODE). The file-operation object deletes the
// whole tree of each item given to DeleteItem when PerformOperations runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim_win32.h"

namespace sim {

enum class Apartment { None, SingleThreaded, Multithreaded };

// Puts the calling thread into an apartment on behalf of the test, as the code that called the
// library would have done. The test's own initialisation is not counted by ComInitDepth and a
// reset ends it.
void JoinApartment(Apartment apartment);
Apartment CurrentApartment();

// Shell items and file-operation objects not yet released.
std::uint64_t LiveComObjects();
// Initialisations of COM on the calling thread not yet balanced by CoUninitialize, not counting
// the test's own; negative when CoUninitialize was called more often than COM was initialised.
int ComInitDepth();

// What was asked of COM and the shell since the last reset.
struct ComActivity {
  std::vector<DWORD> initFlags;       // the flags of every CoInitializeEx
  std::vector<DWORD> createContexts;  // the context of every CoCreateInstance
  std::vector<DWORD> operationFlags;  // the flags of every SetOperationFlags
  std::uint64_t deletions = 0;        // items that PerformOperations deleted completely
  std::uint64_t overReleases = 0;     // Release calls on an object already released
  std::uint64_t outlivedCom = 0;      // objects still held when a thread's COM was uninitialised
};
const ComActivity& Com();

// The file or folder at this Linux path, with everything in it, survives every shell deletion.
// A deletion of a tree that holds it removes what else it can; PerformOperations then fails
// with E_ACCESSDENIED (Failure), or returns S_OK as a shell that aborted part of its work does
// (Success).
enum class DeletionAnswer { Failure, Success };
void ProtectFromDeletion(const std::string& linuxPath, DeletionAnswer answer = DeletionAnswer::Failure);

}  // namespace sim
