// The tour of qelvaro-demo (--tour DIR): the whole journey of a person, made
// by the program on its own against the demo service, with a picture of
// every step.
//
// Owns: the steps (open the window, search the initial text, click the first
// result, press 下载, save where the save dialog proposes, wait for the
// download; press 下载 again and agree to replace the file), the pictures and
// the check that the saved file holds the bytes the service served, once for
// both platforms (tour.cpp; what only a platform can do is behind
// tour_platform.h). Does not own: the window, the dialogs or the service.
//
// The save dialog proposes what it proposes to a person: the download
// folder, or the home folder when there is none. Run the tour with HOME set
// to a folder of its own (make tour does) to keep the MP3 out of yours.
//
// Example (inside the run time, the service started):
//   return RunTour(service, "build/tour");   // 0 when the MP3 arrived whole
#pragma once

#include <string>

#include "demo/program_service.h"

namespace qelvaro::demo {

// Runs the tour and writes DIR/01-window.png, 02-search.png, 03-details.png,
// 04-save-dialog.png, 05-replace.png and 06-downloads.png into dir (made
// when missing; a relative dir is taken from the current directory at the
// start, whatever the save dialog does to it later); the MP3 goes where the
// save dialog proposed. Gives 0 when every picture was written, both
// downloads finished and the saved file equals the MP3 the service served,
// 1 otherwise (with the reason on standard error). Call inside the
// run time (gui::RunProgram), on the GUI thread.
int RunTour(ProgramService& service, const std::string& dir);

}  // namespace qelvaro::demo
