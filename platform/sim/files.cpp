// The simulated environment and the path, move, create-directory, listing and reading
// functions, on a file system of the sim's own that lives in memory: folders, files with their
// content, and links (reparse points) to other paths.
#include "sim/files.h"

#include <algorithm>
#include <cwchar>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "sim_internal.h"
#include "sim_text.h"
#include "sim_win32.h"

namespace sim {
namespace {

constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_DIRECTORY = 267;  // a file where a listing's folder should be
constexpr int kMaxLinkDepth = 32;  // links followed in one path before it names nothing

// The profile folder that every reset makes, and its local application data below it.
constexpr const char* kUserProfile = "/Users/Station";
constexpr const char* kLocalAppData = "/Users/Station/AppData/Local";

using detail::EntryKind;

// An entry of the file system. Names compare without regard to ASCII case, as on Windows;
// a folder's entries are kept in the order of their folded names.
struct Node {
  EntryKind kind = EntryKind::Folder;
  std::string name;     // as created
  std::string content;  // a file's
  std::string target;   // a link's: an absolute Linux path
  std::map<std::string, std::unique_ptr<Node>, NameOrder> children;
};

// A listing in progress: the entries that matched its pattern when it was made, and how far
// it has got.
struct Search {
  struct Found {
    DWORD attributes = 0;
    std::wstring name;
  };
  std::vector<Found> found;
  std::size_t next = 0;
  std::string subject;  // the pattern as the caller wrote it, for the trace
};

// A file open for reading. Its content is taken when it is opened: nobody can write a file
// that is open to be read and shared with readers only.
struct OpenFile {
  std::string content;
  std::size_t position = 0;
  std::string subject;  // the path as the caller wrote it, for the trace
};

constexpr std::uintptr_t kSearchHandleTag = 3;
constexpr std::uintptr_t kFileHandleTag = 4;

struct Files {
  Node root;
  std::map<std::string, std::wstring, NoCaseLess> environment;
  bool made = false;  // the profile and the environment exist (made on first use after a reset)
  detail::HandleTable<Search> searches{kSearchHandleTag};
  detail::HandleTable<OpenFile> opened{kFileHandleTag};
};

// UTF-32 code points to UTF-8; false for surrogates and values beyond Unicode.
bool ToUtf8(const std::wstring& wide, std::string& out) {
  out.clear();
  for (wchar_t wc : wide) {
    const auto c = static_cast<std::uint32_t>(wc);
    if (c >= 0xD800 && (c <= 0xDFFF || c > 0x10FFFF)) return false;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

// UTF-8 from a test to UTF-32; text that is not UTF-8 is a mistake of the test.
std::wstring FromUtf8(const std::string& text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    if (lead < 0x80) {
      length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
    }
    if (length == 0 || i + length > text.size()) throw std::invalid_argument("not UTF-8: " + text);
    std::uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) throw std::invalid_argument("not UTF-8: " + text);
      c = (c << 6) | (next & 0x3F);
    }
    out += static_cast<wchar_t>(c);
    i += length;
  }
  return out;
}

// The parts of a '/'-separated path, with "." dropped and ".." taking back the part before it,
// as Windows normalises a path before it looks at the disk.
std::vector<std::string_view> Split(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  return parts;
}

// Where a path leads: the folder that holds (or would hold) its last part, the entry itself,
// and the path with every link on the way resolved.
struct Place {
  Node* parent = nullptr;  // null when a folder on the way is missing
  Node* node = nullptr;    // null when the entry is missing
  std::string leaf;        // the last part as the path writes it
  std::string canonical;
};

Files& files();

// Whether a path holds a "." or ".." part, which Locate first normalises away.
bool HasDots(std::string_view path) {
  for (std::size_t at = path.find('.'); at != std::string_view::npos; at = path.find('.', at + 1)) {
    if (at != 0 && path[at - 1] != '/') continue;
    const std::size_t end = path.find('/', at);
    const std::string_view part = path.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (part == "." || part == "..") return true;
  }
  return false;
}

std::string Normalised(std::string_view path) {
  std::string out;
  for (std::string_view part : Split(path)) out.append("/").append(part);
  return out;
}

// The part of a '/'-separated path that begins at start, separators before it skipped; start
// moves past it and the separators after it, so that it reaches the end after the last part.
// Empty when no part is left.
std::string_view NextPart(std::string_view path, std::size_t& start) {
  while (start < path.size() && path[start] == '/') ++start;
  std::size_t end = path.find('/', start);
  if (end == std::string_view::npos) end = path.size();
  const std::string_view part = path.substr(start, end - start);
  start = end;
  while (start < path.size() && path[start] == '/') ++start;
  return part;
}

// Follows the links on the way, and the one at the end when asked. The path with its links
// resolved is formed only when canonical asks for it.
Place Locate(std::string_view path, bool followLast, bool canonical = true, int depth = 0) {
  if (HasDots(path)) return Locate(Normalised(path), followLast, canonical, depth);
  Place place;
  Node* node = &files().root;
  std::size_t start = 0;
  while (true) {
    const std::string_view part = NextPart(path, start);
    if (part.empty()) break;
    const bool last = start >= path.size();

    if (node->kind != EntryKind::Folder) return {};
    const Folded key(part);
    auto it = node->children.find(key.view());
    if (it == node->children.end()) {
      if (last) {
        place.parent = node;
        place.leaf = std::string(part);
        if (canonical) place.canonical += "/" + place.leaf;
        return place;
      }
      return {};
    }
    Node* child = it->second.get();
    if (child->kind == EntryKind::Link && (!last || followLast)) {
      if (depth >= kMaxLinkDepth) return {};
      std::string rest = child->target;
      if (!last) rest.append("/").append(path.substr(start));
      return Locate(rest, followLast, canonical, depth + 1);
    }
    if (canonical) place.canonical += "/" + child->name;
    if (last) {
      place.parent = node;
      place.node = child;
      place.leaf = std::string(part);
      return place;
    }
    node = child;
  }
  place.node = &files().root;
  place.canonical = "/";
  return place;
}

Node* Find(std::string_view path, bool follow) { return Locate(path, follow, false).node; }

bool IsFolder(std::string_view path) {
  const Node* node = Find(path, true);
  return node != nullptr && node->kind == EntryKind::Folder;
}

// A new entry where the path leads; null when something is there or its folder is missing.
Node* Add(std::string_view path, EntryKind kind) {
  Place place = Locate(path, false, false);
  if (place.node != nullptr || place.parent == nullptr || place.parent->kind != EntryKind::Folder) return nullptr;
  auto node = std::make_unique<Node>();
  node->kind = kind;
  node->name = place.leaf;
  Node* raw = node.get();
  place.parent->children.emplace(Fold(place.leaf), std::move(node));
  return raw;
}

// Takes the entry at path (a link itself, not what it names) out of its folder.
std::unique_ptr<Node> Detach(std::string_view path) {
  Place place = Locate(path, false, false);
  if (place.node == nullptr || place.parent == nullptr) return nullptr;
  auto it = place.parent->children.find(Fold(place.node->name));
  std::unique_ptr<Node> node = std::move(it->second);
  place.parent->children.erase(it);
  return node;
}

// Every folder on the way, as a test sets a profile up, in one walk down the path; links on
// the way are followed to folders that exist.
Node* MakeFolders(std::string_view path, int depth = 0) {
  if (HasDots(path)) return MakeFolders(Normalised(path), depth);
  const auto refuse = [path] { return std::invalid_argument("no folder can be made at " + std::string(path)); };
  Node* node = &files().root;
  std::size_t start = 0;
  while (true) {
    const std::string_view part = NextPart(path, start);
    if (part.empty()) return node;

    const Folded key(part);
    auto it = node->children.find(key.view());
    if (it == node->children.end()) {
      auto folder = std::make_unique<Node>();
      folder->name = std::string(part);
      it = node->children.emplace(std::string(key.view()), std::move(folder)).first;
    }
    Node* child = it->second.get();
    if (child->kind == EntryKind::Link) {
      if (depth >= kMaxLinkDepth || !IsFolder(child->target)) throw refuse();
      return MakeFolders(child->target + "/" + std::string(path.substr(start)), depth + 1);
    }
    if (child->kind != EntryKind::Folder) throw refuse();
    node = child;
  }
}

std::string Parent(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos || slash == 0 ? "/" : std::string(path.substr(0, slash));
}

void MakeRoot(Files& f) {
  f.root = Node{};
  MakeFolders(std::string(kLocalAppData) + "/Microsoft/Windows");
  f.environment.clear();
  f.environment["USERPROFILE"] = L"C:\\Users\\Station";
  f.environment["LOCALAPPDATA"] = L"C:\\Users\\Station\\AppData\\Local";
}

// The file system as it stands, its profile made or not.
Files& rawFiles() {
  thread_local Files f;
  return f;
}

Files& files() {
  Files& f = rawFiles();
  if (!f.made) {
    f.made = true;
    MakeRoot(f);
  }
  return f;
}

// Substitutes every %NAME% that names a variable; other text, unknown names included, stays.
std::wstring Expand(const wchar_t* source) {
  std::wstring out;
  for (const wchar_t* p = source; *p != L'\0';) {
    const wchar_t* close = *p == L'%' ? std::wcschr(p + 1, L'%') : nullptr;
    if (close == nullptr) {
      out += *p++;
      continue;
    }
    std::string name;
    const bool named = ToUtf8(std::wstring(p + 1, close), name) && !name.empty();
    auto it = named ? files().environment.find(name) : files().environment.end();
    if (it != files().environment.end()) {
      out += it->second;
    } else {
      out.append(p, close + 1);
    }
    p = close + 1;
  }
  return out;
}

bool Translate(LPCWSTR path, std::string& out) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!detail::LinuxPath(path, out)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  // Nothing is resolved against a current folder: a path that is not absolute names nothing.
  if (out.empty() || out[0] != '/') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

// A path for the trace.
std::string Narrow(const wchar_t* path) {
  std::string text;
  if (path == nullptr) return "<null>";
  return ToUtf8(path, text) ? text : "<invalid text>";
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

HANDLE FailHandle(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

// What an entry shows itself as: a link is a reparse point, and a folder too when it names one.
DWORD AttributesOf(const Node& entry) {
  switch (entry.kind) {
    case EntryKind::Link:
      return FILE_ATTRIBUTE_REPARSE_POINT | (IsFolder(entry.target) ? FILE_ATTRIBUTE_DIRECTORY : 0);
    case EntryKind::Folder:
      return FILE_ATTRIBUTE_DIRECTORY;
    case EntryKind::File:
    case EntryKind::Missing:
      break;
  }
  return FILE_ATTRIBUTE_ARCHIVE;
}

// Where the character after the one at `at` of UTF-8 text begins.
std::size_t NextCharacter(std::string_view text, std::size_t at) {
  ++at;
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  return at;
}

// Whether a name matches the last part of a listing's pattern: '*' stands for any run of
// characters, '?' for any one, other characters compare without regard to ASCII case. A dot
// followed by nothing but '*'s also matches the end of a name, as Windows reads such a pattern:
// "*.*" matches every name, "WinX.*" matches "WinX" too. Short (8.3) names are not modelled.
bool MatchesPattern(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  while (p < pattern.size()) {
    const char c = pattern[p];
    if (c == '*') {
      while (p < pattern.size() && pattern[p] == '*') ++p;
      if (p == pattern.size()) return true;
      for (std::size_t from = n; from <= name.size(); from = NextCharacter(name, from)) {
        if (MatchesPattern(pattern.substr(p), name.substr(from))) return true;
      }
      return false;
    }
    if (n == name.size()) return c == '.' && pattern.find_first_not_of('*', p + 1) == std::string_view::npos;
    if (c == '?') {
      n = NextCharacter(name, n);
    } else if (FoldChar(c) == FoldChar(name[n])) {
      ++n;
    } else {
      return false;
    }
    ++p;
  }
  return n == name.size();
}

void Fill(const Search::Found& found, WIN32_FIND_DATAW& data) {
  data.dwFileAttributes = found.attributes;
  const std::size_t count = std::min<std::size_t>(found.name.size(), MAX_PATH - 1);
  found.name.copy(data.cFileName, count);
  data.cFileName[count] = L'\0';
}

void ReadInto(const Node& node, const std::string& prefix, Tree& tree) {
  for (const auto& [folded, child] : node.children) {
    const std::string relative = prefix + child->name;
    // A link shows as what it names, and a folder it names is not entered.
    const Node* shown = child.get();
    if (child->kind == EntryKind::Link) shown = Find(child->target, true);
    if (shown != nullptr && shown->kind == EntryKind::Folder) {
      tree[relative + "/"] = "";
      if (child->kind == EntryKind::Folder) ReadInto(*child, relative + "/", tree);
    } else {
      tree[relative] = shown != nullptr ? shown->content : "";
    }
  }
}

}  // namespace

std::string LocalAppData() { return kLocalAppData; }
std::uint64_t OpenFindHandles() { return rawFiles().searches.Live(); }
std::uint64_t OpenFileHandles() { return rawFiles().opened.Live(); }
std::string UserProfile() { return kUserProfile; }

void MakeFolder(const std::string& path) { MakeFolders(path); }

void WriteFile(const std::string& path, const std::string& content) {
  MakeFolders(Parent(path));
  Node* node = Find(path, true);
  if (node == nullptr) node = Add(path, EntryKind::File);
  if (node == nullptr || node->kind != EntryKind::File) throw std::invalid_argument("no file can be written at " + path);
  node->content = content;
}

void MakeLink(const std::string& link, const std::string& target) {
  Node* node = Add(link, EntryKind::Link);
  if (node == nullptr) throw std::invalid_argument("no link can be made at " + link);
  node->target = !target.empty() && target[0] == '/' ? target : Parent(link) + "/" + target;
}

void RemoveTree(const std::string& path) { Detach(path); }

void MoveTree(const std::string& from, const std::string& to) {
  const Place target = Locate(to, false, false);
  if (target.node != nullptr || target.parent == nullptr || target.parent->kind != EntryKind::Folder ||
      Find(from, false) == nullptr) {
    throw std::invalid_argument("cannot move " + from + " to " + to);
  }
  std::unique_ptr<Node> node = Detach(from);
  node->name = target.leaf;
  target.parent->children.emplace(Fold(target.leaf), std::move(node));
}

std::optional<Tree> ReadTree(const std::string& path) {
  const Node* entry = Find(path, false);
  if (entry == nullptr) return std::nullopt;
  const Node* shown = entry->kind == EntryKind::Link ? Find(entry->target, true) : entry;
  Tree tree;
  if (shown == nullptr || shown->kind != EntryKind::Folder) {
    tree[""] = shown != nullptr ? shown->content : "";
    return tree;
  }
  ReadInto(*shown, "", tree);
  return tree;
}

void SetEnvironmentVariable(const std::string& name, const std::string& value) {
  files().environment[name] = FromUtf8(value);
}

void RemoveEnvironmentVariable(const std::string& name) { files().environment.erase(name); }

namespace detail {

bool LinuxPath(const wchar_t* path, std::string& linuxPath) {
  if (path == nullptr || !ToUtf8(path, linuxPath)) return false;
  // Drive C: is the Linux root; a path without a drive is taken as a Linux path as it stands.
  if (linuxPath.size() >= 2 && (linuxPath[0] == 'C' || linuxPath[0] == 'c') && linuxPath[1] == ':') {
    linuxPath.erase(0, 2);
  }
  for (char& c : linuxPath) {
    if (c == '\\') c = '/';
  }
  return true;
}

EntryKind Kind(const std::string& path, bool follow) {
  const Node* node = Find(path, follow);
  return node != nullptr ? node->kind : EntryKind::Missing;
}

std::vector<std::string> Children(const std::string& folder) {
  std::vector<std::string> paths;
  const Place place = Locate(folder, true);
  if (place.node == nullptr || place.node->kind != EntryKind::Folder) return paths;
  for (const auto& [folded, child] : place.node->children) paths.push_back(place.canonical + "/" + child->name);
  return paths;
}

bool Remove(const std::string& path) { return Detach(path) != nullptr; }

std::string Canonical(const std::string& path) { return Locate(path, true).canonical; }

std::unique_ptr<Node> CopyOf(const Node& node) {
  auto copy = std::make_unique<Node>();
  copy->kind = node.kind;
  copy->name = node.name;
  copy->content = node.content;
  copy->target = node.target;
  for (const auto& [folded, child] : node.children) copy->children.emplace(folded, CopyOf(*child));
  return copy;
}

struct SavedFiles {
  std::unique_ptr<Node> root;
  std::map<std::string, std::wstring, NoCaseLess> environment;
  bool made = false;
};

Saved SaveFiles() {
  const Files& f = rawFiles();
  return std::make_shared<const SavedFiles>(SavedFiles{CopyOf(f.root), f.environment, f.made});
}

// Handles are not saved: a station is saved and put back only while none is open.
void ResetFiles() {
  Files& f = rawFiles();  // making the profile only to drop it would be wasted
  f.root = Node{};
  f.environment.clear();
  f.made = false;
  f.searches.Clear();
  f.opened.Clear();
}

void RestoreFiles(const void* saved) {
  const auto& from = *static_cast<const SavedFiles*>(saved);
  Files& f = rawFiles();
  f.root = std::move(*CopyOf(*from.root));
  f.environment = from.environment;
  f.made = from.made;
  f.searches.Clear();
  f.opened.Clear();
}

// Everything goes now; the profile is made again when something first looks, so that a reset
// that nothing follows allocates nothing.

const std::string* FileHandlePath(HANDLE handle) {
  const OpenFile* file = rawFiles().opened.Find(handle);
  return file != nullptr ? &file->subject : nullptr;
}

bool CloseFileHandle(HANDLE handle) { return rawFiles().opened.Remove(handle); }

}  // namespace detail
}  // namespace sim

using namespace sim;

DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size) {
  if (auto failure = detail::Enter(Call::ExpandEnvironmentStrings, [&] { return Narrow(source); })) {
    SetLastError(failure->code);
    return 0;
  }
  if (source == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::wstring expanded = Expand(source);
  const auto needed = static_cast<DWORD>(expanded.size() + 1);
  if (destination != nullptr && size != 0) {
    // Too small: the buffer gets as much as it holds, terminated, so that a caller that
    // ignores the size it is told ends up with a cut path.
    const std::size_t count = needed <= size ? expanded.size() : size - 1;
    expanded.copy(destination, count);
    destination[count] = L'\0';
  }
  return needed;
}

// Only what the library asks for is told apart: missing, a folder, a file, and whether the
// entry itself is a link (a reparse point), which is not followed.
DWORD GetFileAttributesW(LPCWSTR path) {
  if (auto failure = detail::Enter(Call::GetFileAttributes, [&] { return Narrow(path); })) {
    SetLastError(failure->code);
    return INVALID_FILE_ATTRIBUTES;
  }
  std::string target;
  if (!Translate(path, target)) return INVALID_FILE_ATTRIBUTES;
  const Node* entry = Find(target, false);
  if (entry == nullptr) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(*entry);
}

BOOL PathFileExistsW(LPCWSTR path) {
  if (auto failure = detail::Enter(Call::PathFileExists, [&] { return Narrow(path); })) return Fail(failure->code);
  std::string target;
  if (!Translate(path, target)) return FALSE;
  return Find(target, true) != nullptr ? TRUE : Fail(ERROR_FILE_NOT_FOUND);
}

BOOL PathIsDirectoryEmptyW(LPCWSTR path) {
  if (auto failure = detail::Enter(Call::PathIsDirectoryEmpty, [&] { return Narrow(path); })) return Fail(failure->code);
  std::string target;
  if (!Translate(path, target)) return FALSE;
  const Node* folder = Find(target, true);
  if (folder == nullptr || folder->kind != EntryKind::Folder) return FALSE;
  return folder->children.empty() ? TRUE : FALSE;
}

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR destination, DWORD flags) {
  const auto failure =
      detail::Enter(Call::MoveFileEx, [&] { return Narrow(existing) + " -> " + Narrow(destination); });
  if (failure && !failure->partial) return Fail(failure->code);
  // Only the plain move is modelled: no replacing, no copying across volumes.
  if (flags != 0) return Fail(ERROR_INVALID_PARAMETER);
  std::string from;
  std::string to;
  if (!Translate(existing, from) || !Translate(destination, to)) return FALSE;
  if (failure) {
    // A partial failure takes the destination's name with an empty folder, then gives up.
    Add(to, EntryKind::Folder);
    return Fail(failure->code);
  }
  const Place source = Locate(from, false);
  const Place target = Locate(to, false);
  if (source.node == nullptr) return Fail(ERROR_FILE_NOT_FOUND);
  if (target.node != nullptr) return Fail(ERROR_ALREADY_EXISTS);
  if (target.parent == nullptr || target.parent->kind != EntryKind::Folder) return Fail(ERROR_PATH_NOT_FOUND);
  // A folder cannot go into itself.
  if (target.canonical.rfind(source.canonical + "/", 0) == 0) return Fail(ERROR_ACCESS_DENIED);
  Node* into = target.parent;
  const std::string name = target.leaf;
  std::unique_ptr<Node> node = Detach(from);
  node->name = name;
  into->children.emplace(Fold(name), std::move(node));
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES /*security*/) {
  if (auto failure = detail::Enter(Call::CreateDirectory, [&] { return Narrow(path); })) return Fail(failure->code);
  std::string target;
  if (!Translate(path, target)) return FALSE;
  const Place place = Locate(target, false, false);
  if (place.node != nullptr) return Fail(ERROR_ALREADY_EXISTS);
  if (place.parent == nullptr || place.parent->kind != EntryKind::Folder) return Fail(ERROR_PATH_NOT_FOUND);
  Add(target, EntryKind::Folder);
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  if (auto failure = detail::Enter(Call::RemoveDirectory, [&] { return Narrow(path); })) return Fail(failure->code);
  std::string target;
  if (!Translate(path, target)) return FALSE;
  const Place place = Locate(target, false, false);
  if (place.node == nullptr) return Fail(ERROR_FILE_NOT_FOUND);
  if (place.node->kind == EntryKind::File) return Fail(ERROR_DIRECTORY);
  if (place.node->kind == EntryKind::Folder && !place.node->children.empty()) return Fail(ERROR_DIR_NOT_EMPTY);
  Detach(target);
  return TRUE;
}

// The folder named by the pattern's path up to its last part is listed; "." and ".." come first,
// for every folder but the root, when the pattern matches them, then the entries in the order
// the sim keeps them (of their folded names), each as created.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (auto failure = detail::Enter(Call::FindFirstFile, [&] { return Narrow(pattern); })) return FailHandle(failure->code);
  std::string path;
  if (!Translate(pattern, path)) return INVALID_HANDLE_VALUE;
  if (data == nullptr) return FailHandle(ERROR_INVALID_PARAMETER);
  // "." and ".." in the path are resolved first, as Windows does before it looks at the disk.
  if (HasDots(path)) path = Normalised(path);
  // A pattern that ends in a separator, or names the root, names no entry of a folder.
  if (path.empty() || path.back() == '/') return FailHandle(ERROR_FILE_NOT_FOUND);
  const std::size_t slash = path.find_last_of('/');
  const std::string_view leaf = std::string_view(path).substr(slash + 1);
  const Node* folder = Find(slash == 0 ? "/" : path.substr(0, slash), true);
  if (folder == nullptr) return FailHandle(ERROR_PATH_NOT_FOUND);
  if (folder->kind != EntryKind::Folder) return FailHandle(ERROR_DIRECTORY);

  Search search;
  if (folder != &files().root) {
    for (const char* dots : {".", ".."}) {
      if (MatchesPattern(leaf, dots)) search.found.push_back({FILE_ATTRIBUTE_DIRECTORY, FromUtf8(dots)});
    }
  }
  if (leaf.find_first_of("*?") == std::string_view::npos) {
    // A plain name is looked up, as it is the one entry it can match.
    const Folded key(leaf);
    auto it = folder->children.find(key.view());
    if (it != folder->children.end()) search.found.push_back({AttributesOf(*it->second), FromUtf8(it->second->name)});
  } else {
    for (const auto& [folded, child] : folder->children) {
      if (MatchesPattern(leaf, child->name)) search.found.push_back({AttributesOf(*child), FromUtf8(child->name)});
    }
  }
  if (search.found.empty()) return FailHandle(ERROR_FILE_NOT_FOUND);
  Fill(search.found.front(), *data);
  search.next = 1;
  search.subject = Narrow(pattern);
  return rawFiles().searches.Add(std::move(search));
}

namespace {

// What a listing's handle stands for, for the trace.
std::string SearchSubject(HANDLE find) {
  const Search* search = rawFiles().searches.Find(find);
  return search != nullptr ? search->subject : "<invalid handle>";
}

}  // namespace

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) {
  if (auto failure = detail::Enter(Call::FindNextFile, [&] { return SearchSubject(find); })) return Fail(failure->code);
  Search* search = rawFiles().searches.Find(find);
  if (search == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (data == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (search->next == search->found.size()) return Fail(ERROR_NO_MORE_FILES);
  Fill(search->found[search->next++], *data);
  return TRUE;
}

// Like every call that only gives something back, a failure that is injected lets go all the same.
BOOL FindClose(HANDLE find) {
  const auto failure = detail::Enter(Call::FindClose, [&] { return SearchSubject(find); });
  if (!rawFiles().searches.Remove(find)) return Fail(ERROR_INVALID_HANDLE);
  return failure ? Fail(failure->code) : TRUE;
}

// Only what the library asks for is modelled: an existing file opened to be read, without a
// template; sharing never conflicts, as nothing else opens files here. A folder does not open
// without backup semantics, which are not modelled, nor does a link opened as itself: the sim's
// links stand for links to folders.
HANDLE CreateFileW(LPCWSTR path, DWORD desired, DWORD /*share*/, LPSECURITY_ATTRIBUTES /*security*/,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  if (auto failure = detail::Enter(Call::CreateFile, [&] { return Narrow(path); })) return FailHandle(failure->code);
  std::string target;
  if (!Translate(path, target)) return INVALID_HANDLE_VALUE;
  constexpr DWORD kModelledFlags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN;
  if (desired != GENERIC_READ || disposition != OPEN_EXISTING || (flagsAndAttributes & ~kModelledFlags) != 0 ||
      templateFile != nullptr) {
    return FailHandle(ERROR_INVALID_PARAMETER);
  }
  const bool openLink = (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
  const Place place = Locate(target, !openLink, false);
  if (place.node == nullptr) return FailHandle(place.parent != nullptr ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
  if (place.node->kind != EntryKind::File) return FailHandle(ERROR_ACCESS_DENIED);
  return rawFiles().opened.Add(OpenFile{place.node->content, 0, Narrow(path)});
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
  const auto failure = detail::Enter(Call::ReadFile, [&] {
    const std::string* subject = detail::FileHandlePath(file);
    return subject != nullptr ? *subject : "<invalid handle>";
  });
  // The count read is zero before anything else is done, a failure included.
  if (read != nullptr) *read = 0;
  if (failure) return Fail(failure->code);
  OpenFile* open = rawFiles().opened.Find(file);
  if (open == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // Only reads that wait for their data and say how much they read are modelled.
  if (read == nullptr || overlapped != nullptr || (buffer == nullptr && toRead != 0)) return Fail(ERROR_INVALID_PARAMETER);
  const std::size_t count = std::min<std::size_t>(toRead, open->content.size() - open->position);
  open->content.copy(static_cast<char*>(buffer), count, open->position);
  open->position += count;
  *read = static_cast<DWORD>(count);
  return TRUE;
}
