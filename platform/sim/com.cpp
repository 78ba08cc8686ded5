// Simulated COM: apartments per thread, shell items and the shell's file-operation object.
#include "sim/com.h"

#include <cstring>
#include <memory>
#include <utility>

#include <algorithm>

#include "sim/files.h"
#include "sim_internal.h"

// Any distinct values: the sim only compares them.
const IID IID_IShellItem = {0x5e1a0001, 0x7a1c, 0x4d00, {0x9a, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
const IID IID_IFileOperation = {0x5e1a0002, 0x7a1c, 0x4d00, {0x9a, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}};
const CLSID CLSID_FileOperation = {0x5e1a0003, 0x7a1c, 0x4d00, {0x9a, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03}};

namespace sim {
namespace {

constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT E_FILE_NOT_FOUND = static_cast<HRESULT>(0x80070002u);  // from ERROR_FILE_NOT_FOUND

// A GUID is 16 bytes without padding, so comparing the memory compares the value.
bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

struct ThreadState {
  Apartment apartment = Apartment::None;
  int depth = 0;          // initialisations not yet balanced, the test's own included
  bool testHeld = false;  // one of them is the test's, from JoinApartment
};
// Each thread has its own apartment: initialising COM on one thread does nothing for calls made on
// another.
thread_local ThreadState thread;

// Objects stay allocated until the next reset, so that a Release too many is counted
// instead of touching freed memory.
struct Tracked {
  virtual ~Tracked() = default;
};

// objects also keeps those whose count has reached zero, while live counts only those still
// referenced, so the two differ as soon as something is released.
struct State {
  std::vector<std::unique_ptr<Tracked>> objects;
  std::uint64_t live = 0;
  ComActivity activity;
  std::string protectedPath;  // with every link resolved
  DeletionAnswer protectedAnswer = DeletionAnswer::Failure;
};

State& com() {
  thread_local State s;
  return s;
}

// Reference counting for the simulated objects. A new object starts with one reference, which
// belongs to whoever asked for it, and a successful QueryInterface adds another that needs its own
// Release. Reaching zero does not free the memory; it only lowers the live count and calls
// Destroyed().
template <typename Interface>
class Object : public Interface, public Tracked {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!SameGuid(iid, OwnIid())) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<Interface*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // An injected failure does not keep the reference: it is dropped all the same and only the
    // returned count is replaced by 0, so the leak counts stay true.
    const auto failure = detail::Enter(Call::Release, [this] { return Describe(); });
    const ULONG refs = Drop();
    return failure ? 0 : refs;  // a count no caller may trust
  }
  // A release by the sim itself, which is no site.
  ULONG Drop() {
    // The count is unsigned, so lowering it from zero would wrap to a huge number and make a dead
    // object look alive.
    if (refs_ == 0) {
      ++com().activity.overReleases;
      return 0;
    }
    // Destroyed() may drop further objects. If a file operation holds the last reference to one
    // item, its own last release takes live from 2 to 0.
    if (--refs_ == 0) {
      --com().live;
      Destroyed();
    }
    return refs_;
  }

 protected:
  virtual const IID& OwnIid() const = 0;
  virtual std::string Describe() const = 0;
  virtual void Destroyed() {}

 private:
  ULONG refs_ = 1;
};

// The state owns the memory and the caller only a reference, so the pointer must be given up with
// Release or Drop, not with delete.
template <typename T, typename... Args>
T* Make(Args&&... args) {
  auto object = std::make_unique<T>(std::forward<Args>(args)...);
  T* raw = object.get();
  com().objects.push_back(std::move(object));
  ++com().live;
  return raw;
}

class ShellItem : public Object<IShellItem> {
 public:
  explicit ShellItem(std::string linuxPath) : path_(std::move(linuxPath)) {}
  const std::string& path() const { return path_; }

 protected:
  const IID& OwnIid() const override { return IID_IShellItem; }
  std::string Describe() const override { return "shell item " + path_; }

 private:
  std::string path_;
};

// Whether path, with every link resolved, is the protected entry or lies in it.
bool IsProtected(const std::string& path) {
  const std::string& guarded = com().protectedPath;
  // Without this test an empty guard would become the prefix "/" and protect every absolute path.
  if (guarded.empty()) return false;
  const std::string resolved = detail::Canonical(path);
  // The added slash keeps the match to whole names: a guard of /a/b covers /a/b/c but not /a/bc.
  return resolved == guarded || resolved.rfind(guarded + "/", 0) == 0;
}

// The entries directly in a folder (not one a link names), in name order.
std::vector<std::string> Children(const std::string& folder) {
  if (detail::Kind(folder, false) != detail::EntryKind::Folder) return {};
  return detail::Children(folder);
}

// Deletes the tree at path except what is protected; true when all of it is gone.
bool DeleteTree(const std::string& path) {
  // Checked before anything is listed, so nothing inside the protected entry is touched.
  if (IsProtected(path)) return false;
  bool whole = true;
  // The recursive call stands before && so that it runs even after a sibling has failed. With /a/b
  // protected, deleting /a still removes /a/c, then leaves /a itself because it is not empty, and
  // answers false.
  for (const std::string& child : Children(path)) whole = DeleteTree(child) && whole;
  if (!whole) return false;
  return detail::Remove(path);
}

// Collects items with DeleteItem and deletes them in PerformOperations, in the order they were
// queued. Each queued item carries one reference of the operation's own, dropped when the
// operations have run or when the operation itself is destroyed, so a caller may release its item
// right after queuing it.
class FileOperation : public Object<IFileOperation> {
 public:
  HRESULT SetOperationFlags(DWORD flags) override {
    if (auto failure = detail::Enter(Call::SetOperationFlags)) return failure->code;
    // The flags are only recorded for tests to look at; no deletion here depends on them.
    com().activity.operationFlags.push_back(flags);
    return S_OK;
  }
  HRESULT DeleteItem(IShellItem* item, IFileOperationProgressSink* /*sink*/) override {
    if (auto failure = detail::Enter(Call::DeleteItem, [item] {
          return item ? static_cast<ShellItem*>(item)->path() : std::string("<null>");
        })) {
      return failure->code;
    }
    if (item == nullptr) return E_INVALIDARG;
    item->AddRef();  // the operation holds its items until it is released
    // The cast relies on the item being one that SHCreateItemFromParsingName made; another
    // implementation of IShellItem must not be passed in.
    queued_.push_back(static_cast<ShellItem*>(item));
    return S_OK;
  }
  HRESULT PerformOperations() override {
    const auto failure = detail::Enter(Call::PerformOperations, [this] {
      std::string paths;
      for (const ShellItem* item : queued_) paths += (paths.empty() ? "" : " ") + item->path();
      return paths;
    });
    if (failure) {
      // A partial failure removes the first entry of the first item's tree, then gives up.
      if (failure->partial && !queued_.empty()) {
        const std::vector<std::string> children = Children(queued_.front()->path());
        // Only the first child in name order goes, and activity.deletions is not raised for it. An
        // item without children loses nothing.
        if (!children.empty()) DeleteTree(children.front());
      }
      // The queue is emptied on failure too, so a second attempt has to queue its items again or
      // gets E_UNEXPECTED.
      ReleaseQueued();
      return failure->code;
    }
    if (queued_.empty()) return E_UNEXPECTED;
    HRESULT result = S_OK;
    for (const ShellItem* item : queued_) {
      HRESULT outcome = S_OK;
      // Looked at when the item's turn comes, not when it was queued, so an item that an earlier
      // one's deletion removed is reported as not found.
      if (detail::Kind(item->path(), false) == detail::EntryKind::Missing) {
        outcome = E_FILE_NOT_FOUND;
      } else if (DeleteTree(item->path())) {
        // Counts whole items: a folder with ten files in it adds one.
        ++com().activity.deletions;
      } else if (com().protectedAnswer == DeletionAnswer::Failure) {
        // With any other protected answer the outcome stays S_OK although something was left
        // behind, so a caller has to look at the disk to notice.
        outcome = E_ACCESSDENIED;
      }
      // The first failure is kept while later items are still tried: success, not found, access
      // denied gives E_FILE_NOT_FOUND.
      if (SUCCEEDED(result)) result = outcome;
    }
    ReleaseQueued();
    return result;
  }

 protected:
  const IID& OwnIid() const override { return IID_IFileOperation; }
  std::string Describe() const override { return "file operation"; }
  void Destroyed() override { ReleaseQueued(); }

 private:
  void ReleaseQueued() {
    // Drop rather than Release, so that the sim's own clean-up is neither counted as a call nor
    // open to an injected failure.
    for (ShellItem* item : queued_) item->Drop();
    queued_.clear();
  }

  std::vector<ShellItem*> queued_;
};

}  // namespace

void JoinApartment(Apartment apartment) {
  const bool joined = apartment != Apartment::None;
  // Replaces the thread's whole state, so initialisations made before this call are forgotten, not
  // added to. Passing None leaves the thread uninitialised with depth 0.
  thread = ThreadState{apartment, joined ? 1 : 0, joined};
}

Apartment CurrentApartment() { return thread.apartment; }

std::uint64_t LiveComObjects() { return com().live; }

// The test's own initialisation is taken off: after JoinApartment this is 0, after one more
// successful CoInitializeEx 1, and 0 again once that is balanced.
int ComInitDepth() { return thread.depth - (thread.testHeld ? 1 : 0); }

const ComActivity& Com() { return com().activity; }

void ProtectFromDeletion(const std::string& linuxPath, DeletionAnswer answer) {
  // Resolved once, here. IsProtected compares resolved paths, so a guard stored unresolved would
  // miss an entry reached through a link.
  com().protectedPath = detail::Canonical(linuxPath);
  com().protectedAnswer = answer;
}

namespace detail {
// The objects themselves are not part of a snapshot, only their live count.
struct SavedCom {
  ThreadState thread;
  std::uint64_t live;
  ComActivity activity;
  std::string protectedPath;
  DeletionAnswer protectedAnswer;
};

Saved SaveCom() {
  const State& s = com();
  return std::make_shared<const SavedCom>(SavedCom{thread, s.live, s.activity, s.protectedPath, s.protectedAnswer});
}

void ResetCom() {
  State& s = com();
  s.objects.clear();
  s.live = 0;
  s.activity = ComActivity{};
  s.protectedPath.clear();
  s.protectedAnswer = DeletionAnswer::Failure;
  thread = ThreadState{};
}

void RestoreCom(const void* saved) {
  const auto& from = *static_cast<const SavedCom*>(saved);
  // Must come before the fields are copied back, since it clears them. It also frees the objects,
  // so interface pointers obtained earlier must not be used afterwards.
  ResetCom();
  State& s = com();
  s.live = from.live;
  s.activity = from.activity;
  s.protectedPath = from.protectedPath;
  s.protectedAnswer = from.protectedAnswer;
  thread = from.thread;
}

}  // namespace detail

}  // namespace sim

using namespace sim;

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
  // Recorded before the failure check, so refused calls show up in the list as well.
  com().activity.initFlags.push_back(coInit);
  if (auto failure = detail::Enter(Call::CoInitializeEx)) return failure->code;
  if (reserved != nullptr) return E_INVALIDARG;
  const Apartment wanted =
      (coInit & COINIT_APARTMENTTHREADED) != 0 ? Apartment::SingleThreaded : Apartment::Multithreaded;
  if (thread.apartment == Apartment::None) {
    thread.apartment = wanted;
    ++thread.depth;
    return S_OK;
  }
  // The depth is not raised here, so a caller that gets this error must not balance it with
  // CoUninitialize.
  if (thread.apartment != wanted) return RPC_E_CHANGED_MODE;
  ++thread.depth;
  // S_FALSE is a success and has raised the depth, so it needs its own CoUninitialize.
  return S_FALSE;
}

// Returns nothing, so a failure cannot be told: the call is counted and does its work.
void CoUninitialize() {
  detail::Enter(Call::CoUninitialize);
  // One too many leaves the depth negative, for the leak check to report.
  if (--thread.depth > 0) return;
  thread.apartment = Apartment::None;
  // Reached when the last initialisation goes; objects still referenced at that moment are added
  // to the tally.
  com().activity.outlivedCom += com().live;
}

HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID iid,
                         LPVOID* object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // Like the initialisation flags, the context is recorded even if the call then fails, and it has
  // no effect on the result.
  com().activity.createContexts.push_back(context);
  if (auto failure = detail::Enter(Call::CoCreateInstance)) return failure->code;
  if (thread.apartment == Apartment::None) return CO_E_NOTINITIALIZED;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if (!SameGuid(classId, CLSID_FileOperation)) return REGDB_E_CLASSNOTREG;
  if (!SameGuid(iid, IID_IFileOperation)) return E_NOINTERFACE;
  *object = static_cast<IFileOperation*>(Make<FileOperation>());
  return S_OK;
}

HRESULT SHCreateItemFromParsingName(PCWSTR path, IBindCtx* /*bindContext*/, REFIID iid,
                                    void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  std::string linuxPath;
  // The verdict is kept rather than acted on at once, so a call with a bad path is still counted
  // and traced, and can still be made to fail.
  const bool valid = detail::LinuxPath(path, linuxPath);
  if (auto failure = detail::Enter(Call::SHCreateItemFromParsingName, [&] { return valid ? linuxPath : "<invalid path>"; })) {
    return failure->code;
  }
  if (thread.apartment == Apartment::None) return CO_E_NOTINITIALIZED;
  if (!SameGuid(iid, IID_IShellItem)) return E_NOINTERFACE;
  if (!valid) return E_INVALIDARG;
  if (detail::Kind(linuxPath, false) == detail::EntryKind::Missing) return E_FILE_NOT_FOUND;
  *object = static_cast<IShellItem*>(Make<ShellItem>(linuxPath));
  return S_OK;
}
