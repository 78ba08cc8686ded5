// A folder's content as a value, for checking that a menu swap lost nothing: files by path
// below the folder with their content, directories ending in '/'. A file at the folder's own
// path is the entry "".
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

namespace folder_tree {

using Tree = std::map<std::string, std::string>;

// nullopt when nothing is at root.
inline std::optional<Tree> ReadTree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (!fs::exists(fs::symlink_status(root, error))) return std::nullopt;
  Tree tree;
  if (!fs::is_directory(root, error)) {
    std::ifstream in(root);
    tree[""] = std::string(std::istreambuf_iterator<char>(in), {});
    return tree;
  }
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    if (entry.is_directory()) {
      tree[relative + "/"] = "";
    } else {
      std::ifstream in(entry.path());
      tree[relative] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return tree;
}

}  // namespace folder_tree
