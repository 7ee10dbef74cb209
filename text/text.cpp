/*
 * Builds Text and Bytes from raw strings and gives checked, 1-based element access. A Text keeps
 * only the bytes before the first zero byte, while a Bytes keeps every byte. The string
 * constructors pass the stored count to CheckCount, which sends counts above kMaxCount to
 * AllocationFailed. Element first validates the index with CheckIndex, which raises fatal code 4
 * or 1.
 */
#include "text/text.h"

#include <cstring>

#include "text/fatal.h"
#include "text/gbk_literal.h"

namespace qelvaro {

namespace text_internal {

void CheckCount(std::int64_t n) {
  if (n > kMaxCount) {
    AllocationFailed(static_cast<std::uint64_t>(n));
  }
}

}  // namespace text_internal

namespace {

// Gives the prefix before the first zero byte, or the whole view when there is none; "ab\0cd"
// gives "ab".
std::string_view UpToZero(std::string_view s) {
  if (s.empty()) return s;  // its data may be null, which memchr must not see
  const void* zero = std::memchr(s.data(), 0, s.size());
  return zero == nullptr ? s : s.substr(0, static_cast<const char*>(zero) - s.data());
}

}  // namespace

Text::Text(const char* s) {
  if (s != nullptr) {
    std::size_t n = std::strlen(s);
    text_internal::CheckCount(static_cast<std::int64_t>(n));
    bytes_.assign(s, n);
  }
}

Text::Text(std::string_view s) {
  s = UpToZero(s);
  text_internal::CheckCount(static_cast<std::int64_t>(s.size()));
  bytes_.assign(s);
}

// Truncates in place after the move instead of copying, and checks only the kept count.
Text::Text(std::string&& s) : bytes_(std::move(s)) {
  std::string_view kept = UpToZero(bytes_);
  if (kept.size() != bytes_.size()) bytes_.resize(kept.size());
  text_internal::CheckCount(static_cast<std::int64_t>(bytes_.size()));
}

Bytes::Bytes(std::string_view s) {
  text_internal::CheckCount(static_cast<std::int64_t>(s.size()));
  bytes_.assign(s);
}

Bytes::Bytes(std::string&& s) : bytes_(std::move(s)) {
  text_internal::CheckCount(static_cast<std::int64_t>(bytes_.size()));
}

// A null pointer or a count of 0 or less gives the empty byte string.
Bytes::Bytes(const unsigned char* p, std::int32_t n) {
  if (p != nullptr && n > 0) bytes_.assign(reinterpret_cast<const char*>(p), n);
}

std::int32_t ArraySize(const TextArray& a) { return a.size(); }

namespace {

// The order matters: index 0 on an empty array reports code 4, not 1.
void CheckIndex(std::int32_t index, std::int32_t count) {
  if (index < 1) RaiseFatal(4, "数组成员引用下标必须大于等于1"_gbk);
  if (index > count) RaiseFatal(1, "数组成员引用下标超出定义范围"_gbk);
}

}  // namespace

const Text& Element(const TextArray& a, std::int32_t index) {
  CheckIndex(index, a.size());
  return a.items()[static_cast<std::size_t>(index - 1)];
}

// Reads the byte through udata, so the result is 0 to 255.
int Element(const Bytes& b, std::int32_t index) {
  CheckIndex(index, b.size());
  return b.udata()[index - 1];
}

}  // namespace qelvaro
