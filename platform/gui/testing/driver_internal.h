// Private to the GUI test driver: what driver.cpp asks of the platform's
// driver file for the message-box scopes.
#pragma once

#include "platform/gui/testing/driver.h"

namespace qelvaro::gui::testing::box_runner {

// Where the platform's box runner hands what it saw; null when nobody looks.
inline MessageBoxRecorder* g_recorder = nullptr;
inline RealMessageBoxes* g_real = nullptr;

// Which message-box runner to use: the one that records every box and
// answers OK, the one that shows it for real and closes it once looked at,
// or the one installed before either.
enum class Runner { kRecording, kReal, kPrevious };
void Use(Runner runner);

}  // namespace qelvaro::gui::testing::box_runner
