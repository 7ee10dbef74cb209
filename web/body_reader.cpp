#include "web/body_reader.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "text/primitives.h"

namespace qelvaro::web_internal {
using platform::DWORD;

namespace {

// The first storage of a body that does not fit the string's own bytes.
constexpr std::size_t kFirstRoom = 64 * 1024;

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
  std::string body;
  std::vector<char> piece(pieceSize);
  for (;;) {
    DWORD got = 0;
    platform::InternetReadFile(request, piece.data(), pieceSize, &got);
    if (got == 0) break;
    got = std::min(got, pieceSize);
    const std::size_t need = body.size() + got;
    if (need > body.capacity()) {
      // At most double what has arrived; an announced length that the body
      // has not outgrown caps the step, so that an honest body ends in
      // storage of its own size.
      std::size_t room = std::max({need, body.capacity() * 2, kFirstRoom});
      if (announced > 0 && static_cast<std::uint64_t>(announced) >= need) {
        room = std::min(room, static_cast<std::size_t>(announced));
      }
      std::string larger;
      larger.reserve(room);  // from empty: exactly this much
      larger.append(body);
      body.swap(larger);
    }
    body.append(piece.data(), got);
  }
  return Bytes(std::move(body));
}

}  // namespace qelvaro::web_internal
