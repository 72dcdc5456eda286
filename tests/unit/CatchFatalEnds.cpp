// Every unit test runs in one process: from the start on, a fatal report
// throws FatalEnd instead of ending it.
#include "CatchFatal.h"

namespace {

const bool FatalEndsCaught = (CatchFatalEnds(), true);

}  // namespace
