// The control command that starts and stops a scan in the shared state, as
// the scan manager would: "scan atv", "scan dtv", "scan stop".
#pragma once

#include "state/Scans.h"

#include <string>
#include <vector>

namespace tvsim {

// The answer to a scan command, or "" when words are not one.
std::string scanCommand(Scans& scans, const std::vector<std::string>& words);

}  // namespace tvsim
