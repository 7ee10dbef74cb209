// What the tour needs of its platform, one implementation each:
// tour_qt.cpp on Linux, tour_win32.cpp on Windows. The journey itself, its
// checks and its failure texts are in tour.cpp, written once.
//
// Owns: letting the window draw and waiting, pressing a button and clicking
// the list's first row as a person does, answering the platform's real save
// dialog and its question whether to replace a file (and picturing each the
// first time), making the picture folder. Does not own: the steps, the
// checks, the window or the dialogs.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/gui/controls.h"

namespace qelvaro::demo::tour {

// Makes the folder (and those above it) when missing and gives its absolute
// path, resolved against the current directory now, in the encoding the
// command line gave it. Empty when it cannot be made.
std::string MakeAbsoluteFolder(const std::string& dir);

// Lets the window draw and the box report, for about `ms` milliseconds.
void Settle(int ms = 100);
// Lets the window draw and the box report until done() holds or
// `patienceMs` have passed. False when done() does not hold.
bool WaitUntil(const std::function<bool()>& done, int patienceMs);

// A press of the button as a person makes it.
void Press(const gui::Button& button);
// A click with the mouse on the list's first row. False when the list shows
// no row or the click cannot be made.
bool ClickFirstRow(const gui::ListView& list);
// Brings the window to the front, where a person's window is after it opens.
void BringToFront(const gui::窗口& window);

// What the dialog answerer saw and did.
struct Answers {
  int saveDialogs = 0;
  int replaceQuestions = 0;
  std::string unwrittenPicture;  // a picture that could not be written, if any
};

// Answers the real dialogs as a person does, for as long as it lives: the
// save dialog with 保存 where it proposes, the question whether to replace
// the file with 是. The first time each shows, it is pictured first (into
// the two paths given). One at a time.
class DialogAnswerer {
 public:
  DialogAnswerer(std::string saveDialogPicture, std::string replacePicture);
  ~DialogAnswerer();
  DialogAnswerer(const DialogAnswerer&) = delete;
  DialogAnswerer& operator=(const DialogAnswerer&) = delete;
  const Answers& answers() const;

  struct State;  // the platform's

 private:
  std::unique_ptr<State> state_;
};

}  // namespace qelvaro::demo::tour
