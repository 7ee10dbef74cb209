/*
 * Each knob is passed straight to the internet layer, and ResetNetworkForTesting restores its
 * limits before clearing its routes, so no route outlives a test that resets.
 */
#include "platform/browser/network_testing.h"

#include "platform/inet/inet.h"
#include "platform/inet/inet_testing.h"

namespace qelvaro::browser {

bool RouteHostForTesting(std::string_view host, std::string_view address,
                         std::uint16_t port) {
  return platform::RouteHost(host, address, port);
}

void SetTimeoutsForTesting(std::chrono::milliseconds connect, std::chrono::milliseconds idle) {
  platform::SetTimeoutsForTesting(connect, idle);
}

void ResetNetworkForTesting() {
  platform::ResetLimitsForTesting();
  platform::ClearRoutes();
}

}  // namespace qelvaro::browser
