#include "demo/tour.h"

namespace qelvaro::demo {

int RunTour(ProgramService&, const std::string&) { return 1; }

}  // namespace qelvaro::demo
