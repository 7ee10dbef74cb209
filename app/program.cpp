#include "app/program.h"

#include "app/fatal_error.h"
#include "app/main_window.h"
#include "platform/automation/automation.h"
#include "platform/gui/runtime.h"
#include "platform/inet/inet.h"
#include "regex/regex_object.h"
#include "text/gbk_literal.h"
#include "web/fetch.h"

namespace qelvaro {

Text PageText;

Text WindowLoadFailure() { return "载入启动窗口失败"_gbk; }

int StartProgram() {
  CreateSharedRegex();
  gui::RegisterExitHook(ReleaseGlobals);
  MainWindow window;
  if (!window.Load()) FatalError(0, WindowLoadFailure());
  gui::RunMessageLoop();
  return 0;
}

void ConnectWaitsToTheWindow() {
  // A web request blocks the handler that makes it; meanwhile the window
  // keeps repainting (and takes no input), and a close asked for meanwhile
  // ends the wait.
  platform::SetBlockingHook(gui::KeepPaintingWhileWaiting);
  // So does a search that collects many matches.
  platform::SetExecuteHook(gui::KeepPaintingNowAndThen);
}

void ReleaseGlobals() {
  if (!PageText.empty()) PageText = Text();
  DestroySharedRegex();
  // The whole-resource fetch keeps its root handle until the program ends.
  ReleaseFetchRoot();
}

}  // namespace qelvaro
