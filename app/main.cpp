// Qelvaro: finds songs on a music web service.
#include "app/fatal_error.h"
#include "app/program.h"
#include "platform/gui/runtime.h"
#include "text/fatal.h"

int main(int argc, char** argv) {
  // First of all: the fatal errors of every library end in the program's report.
  qelvaro::SetFatalHandler(qelvaro::FatalError);
  qelvaro::ConnectWaitsToTheWindow();
  return qelvaro::gui::RunProgram(argc, argv, qelvaro::StartProgram, qelvaro::WindowLoadFailure());
}
