// The entry point every fuzz target defines, called by libFuzzer in the
// fuzzing build and by fuzz/replay_main.cpp elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
