// The demo music service that every test of the program's window runs
// against (started once per test binary; its hosts are routed to it).
//
// Owns: the one service of a test binary and starting it before the first
// test, stopping it after the last; connecting the program's blocking waits
// to the window first, as main() does (app/program.h). Does not own: the service and its routes
// (demo/program_service.h).
#pragma once

#include "demo/program_service.h"

namespace qelvaro {

demo::ProgramService& TestService();

}  // namespace qelvaro
