// Test support of the browser engine's tests: a file's bytes read and
// written whole, a folder's names, and paths as UTF-8 on every platform, as
// the engine takes them (the file system's bytes on Linux, UTF-8 on Windows).
//
// Owns: these few helpers. Does not own: anything the engine itself does with
// files (platform/browser/part_file.h).
//
// Example:
//   Put(dir / U8Path("歌.mp3"), "abc");
//   EXPECT_EQ(Names(dir), std::vector<std::string>{"歌.mp3"});
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace qelvaro::browser::testing {

inline std::filesystem::path U8Path(std::string_view s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

inline std::string U8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// The whole file; empty when it cannot be read.
inline std::string Read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void Put(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// The names in a folder, sorted, as UTF-8.
inline std::vector<std::string> Names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(U8(e.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace qelvaro::browser::testing
