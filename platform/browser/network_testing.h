// The browser engine's network, for the tests of what loads through it (the
// browser box and the program's downloads): a host routed to a loopback
// server, shorter time-outs, and back to normal. The program never calls
// them.
//
// Owns: these few knobs, passed on to the internet layer the engine's HTTP
// session stands on. Does not own: the layer's other testing knobs
// (platform/inet/inet_testing.h, for the layer's own tests and those of the
// routines right above it).
//
// Example:
//   RouteHostForTesting("www.qelvaro.example", "127.0.0.1", port);
//   SetTimeoutsForTesting(std::chrono::milliseconds(5000), std::chrono::milliseconds(300));
//   ...
//   ResetNetworkForTesting();
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace qelvaro::browser {

// Requests to host go to address:port instead (the host stays in the
// address and the Host line); false for an empty or malformed host or
// address, or port 0.
bool RouteHostForTesting(std::string_view host, std::string_view address, std::uint16_t port);
// connect: to establish a connection; idle: the longest wait in which
// nothing arrives.
void SetTimeoutsForTesting(std::chrono::milliseconds connect, std::chrono::milliseconds idle);
// The normal time-outs and limits again, and no routes.
void ResetNetworkForTesting();

}  // namespace qelvaro::browser
