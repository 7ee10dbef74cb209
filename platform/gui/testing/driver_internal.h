// Private to the GUI test driver: what driver.cpp asks of the platform's
// driver file for the message-box scopes.
#pragma once

#include "platform/gui/testing/driver.h"

namespace qelvaro::gui::testing::box_runner {

// Where the platform's box runner hands what it saw; null when nobody looks.
inline MessageBoxRecorder* g_recorder = nullptr;
inline RealMessageBoxes* g_real = nullptr;

// Installs the runner that records every box and answers OK, or the one that
// shows it for real and closes it once looked at; RestoreBoxRunner puts back
// the runner installed before.
void InstallRecordingRunner();
void InstallRealRunner();
void RestoreBoxRunner();

}  // namespace qelvaro::gui::testing::box_runner
