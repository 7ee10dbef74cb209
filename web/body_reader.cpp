#include "web/body_reader.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/primitives.h"

namespace qelvaro::web_internal {
using platform::DWORD;

namespace {

// The smallest block, and the largest: a body is collected in blocks, each
// as large as all before it together within these bounds.
constexpr std::size_t kFirstRoom = 64 * 1024;
constexpr std::size_t kLargestBlock = 1024 * 1024;

// Room for the next block after `total` bytes: as much as has arrived (so
// that the storage at most doubles), within the bounds, and no more than the
// rest of an announced length the body has not outgrown, so that an honest
// body's last block ends with it.
std::size_t NextBlockRoom(std::size_t total, std::int64_t announced) {
  std::size_t room = std::clamp(total, kFirstRoom, kLargestBlock);
  if (announced > 0 && static_cast<std::uint64_t>(announced) > total) {
    room = std::min<std::uint64_t>(room, static_cast<std::uint64_t>(announced) - total);
  }
  return room;
}

// The blocks in one string: the only block as it is, or a string of exactly
// their size that each block is appended to and then released, so that the
// storage never holds much more than the body.
std::string Join(std::vector<std::string>& blocks, std::size_t total) {
  if (blocks.empty()) return std::string();
  if (blocks.size() == 1) return std::move(blocks.front());
  std::string body;
  body.reserve(total);  // from empty: exactly this much, written as blocks join
  for (std::string& block : blocks) {
    body.append(block);
    std::string().swap(block);
  }
  return body;
}

}  // namespace

std::int64_t AnnouncedLength(platform::HINTERNET request) {
  char buffer[32] = {};
  DWORD length = sizeof buffer;
  if (!platform::HttpQueryInfoA(request, platform::HTTP_QUERY_CONTENT_LENGTH, buffer, &length,
                                nullptr)) {
    return 0;
  }
  const std::int32_t n = TextToInt(Text(std::string_view(buffer, sizeof buffer)));
  return n >= 1 ? n : 0;
}

Bytes ReadBody(platform::HINTERNET request, DWORD pieceSize, std::int64_t announced) {
  std::vector<std::string> blocks;
  std::size_t total = 0;
  std::vector<char> piece(pieceSize);
  for (;;) {
    DWORD got = 0;
    platform::InternetReadFile(request, piece.data(), pieceSize, &got);
    if (got == 0) break;
    got = std::min(got, pieceSize);
    std::string_view rest(piece.data(), got);
    while (!rest.empty()) {
      if (blocks.empty() || blocks.back().size() == blocks.back().capacity()) {
        blocks.emplace_back().reserve(NextBlockRoom(total, announced));
      }
      std::string& block = blocks.back();
      const std::string_view part = rest.substr(0, block.capacity() - block.size());
      block.append(part);
      total += part.size();
      rest.remove_prefix(part.size());
    }
  }
  return Bytes(Join(blocks, total));
}

}  // namespace qelvaro::web_internal
