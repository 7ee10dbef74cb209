// The bounds of every request the program's own routines make (WebRequest,
// FetchResource): a total time, a low-speed floor and a body limit, set as
// options on the request handle before it is sent, so that no server can
// hold a handler, and with it the window, for as long as it likes. Internal
// to web/ apart from the testing knob (web/request_bounds_testing.h).
//
// Owns: the figures and setting them on a request. Does not own: how the
// internet layer keeps them (platform/inet/inet.h), nor the browser box's
// downloads, which run beside the window, can be cancelled and keep their
// own rules.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/inet/inet.h"

namespace qelvaro::web_internal {

struct RequestBounds {
  std::chrono::milliseconds total;     // the whole request, connect to last byte
  std::uint32_t floorBytes;            // at least this much arrives ...
  std::chrono::milliseconds floorPeriod;  // ... in every period this long
  std::uint64_t maxBody;               // a larger body ends the read there
  friend bool operator==(const RequestBounds&, const RequestBounds&) = default;
};

// The figures, and why:
//   - 60 s in all. The answers the handlers wait for are small: a search page
//     is some tens of KB, a track record less, a picture or the notice a few
//     KB. Even a 56 kbit/s line (about 7 KB/s) brings a 100 KB page in about
//     15 s, connection time (at most 15 s) included, so a minute leaves a wide
//     margin for slow links, yet a window held by a bad server is free again
//     after a minute, not "when the server feels like it".
//   - at least 1 KiB in every 30 s. The layer's idle limit (30 s without a
//     byte) restarts with every byte, so a server sending one byte a second
//     never trips it; the floor does, after 30 s. 1 KiB per 30 s (about
//     34 bytes/s) is far below any working line, so only a trickle fails.
//   - 32 MiB of body. A real search page is some tens of KB, so 32 MiB is a
//     thousand of them; a search holds the page about five times over (body,
//     text, decoded text, the regex subject in UTF-16), about 200 MB at
//     worst, which even a 32-bit process holds several times over. Larger
//     bodies end the read: the bytes up to the limit are the body.
inline constexpr RequestBounds kRequestBounds{std::chrono::seconds(60), 1024,
                                              std::chrono::seconds(30), std::uint64_t{32} << 20};

// The bounds in force: kRequestBounds unless a test has set others.
RequestBounds CurrentRequestBounds();

// Sets the bounds in force on a request handle that is not sent yet.
void BoundRequest(platform::HINTERNET request);

}  // namespace qelvaro::web_internal
