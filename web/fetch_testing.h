// A look into FetchResource for tests only: the root handle it holds and the
// piece size of its last read loop. The program never calls them. (A root
// handle that cannot be made: FailNextInternetOpenForTesting of
// platform/inet/inet_testing.h.)
//
// Owns: nothing but access to FetchResource's state.
//
// Example:
//   FetchResource(url);
//   EXPECT_EQ(LastFetchPieceSizeForTesting(), 6);   // Content-Length: 5
#pragma once

#include <cstdint>

#include "platform/inet/inet.h"

namespace qelvaro {

// The root handle FetchResource holds now; nullptr before the first call
// that made one, and after ReleaseFetchRoot.
platform::HINTERNET FetchRootForTesting();

// The piece size the last FetchResource that read a body asked for; 0 before
// any.
std::int32_t LastFetchPieceSizeForTesting();

}  // namespace qelvaro
