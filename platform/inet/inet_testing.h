// Knobs of the internet layer for tests only: shorter time-outs and a smaller
// body limit, so that failure paths can be tried in a fraction of a second,
// a root handle that cannot be made, an authority of the test's own to
// trust, and a look at how much body a request holds. The program never
// calls them.
//
// Owns: nothing but access to the layer's limits and a look at those the
// last request was sent with. Settings apply to requests
// sent afterwards.
//
// Example:
//   SetTimeoutsForTesting(std::chrono::milliseconds(500),
//                         std::chrono::milliseconds(200));
//   ...
//   ResetLimitsForTesting();
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>

#include "platform/inet/inet.h"

namespace qelvaro::platform {

// connect: to establish a connection, name lookup included (15 s normally);
// idle: the longest wait in which nothing arrives (30 s normally).
void SetTimeoutsForTesting(std::chrono::milliseconds connect,
                           std::chrono::milliseconds idle);
// The largest body a request delivers before its reads fail (256 MiB
// normally).
void SetBodyLimitForTesting(std::uint64_t maxBodyBytes);
// Certificates signed by the authorities in pemFile (a PEM file) pass the
// verification too, as if the system's store held them; empty: none. On
// Windows it does nothing: WinInet trusts the system's store only.
void SetTrustedAuthorityForTesting(const std::string& pemFile);
// Back to the normal time-outs, limits and trust.
void ResetLimitsForTesting();

// True when the program runs under Wine rather than Windows itself (always
// false on Linux), for the tests that meet Wine's own departures from WinInet.
bool UnderWineForTesting();
// True when the layer is the platform's WinInet (the Windows build), for the
// tests that meet its documented differences from our own layer.
bool LayerIsWinInetForTesting();
// The next InternetOpenA, on any thread, fails (gives nullptr), as it does
// when the layer cannot start.
void FailNextInternetOpenForTesting();
// The bounds the last request sent in this process went out with (after its
// options were applied); nullopt before the first send.
struct SentLimits {
  std::chrono::milliseconds totalTimeout;  // 0: none
  std::uint64_t lowSpeedBytes;
  std::chrono::milliseconds lowSpeedPeriod;  // 0: no floor
  std::uint64_t maxBodyBytes;
  friend bool operator==(const SentLimits&, const SentLimits&) = default;
};
std::optional<SentLimits> LastSentLimitsForTesting();

// The body bytes a request handle holds for its reader now (0 for anything
// that is not a sent request).
std::size_t HeldBodyBytesForTesting(HINTERNET request);

}  // namespace qelvaro::platform
