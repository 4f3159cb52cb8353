// Scenario files as a user might get them wrong: any text is either a good
// scenario or one clear refusal naming the file, never a crash; a good one
// makes a TV state whose queries stay in bounds.
#include "scenario/Scenario.h"
#include "state/TvState.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    tvsim::Scenario scenario;
    std::string error;
    if (!tvsim::Scenario::parse(text, "fuzz.json", &scenario, &error)) {
        if (error.rfind("fuzz.json: ", 0) != 0) abort();  // a refusal names the file
        return 0;
    }
    auto state = tvsim::TvState::create(scenario, 1000, 0);
    if (!state) return 0;
    tvsim::Programme p;
    tvsim::ProgrammeLists& lists = state->programmeLists();
    for (int32_t type = -1; type <= 6; ++type) lists.count(type);
    for (int32_t info = 0; info <= 7; ++info) lists.info(info, 1, 0, 1, 2000, &p);
    lists.step(tvsim::kLoopAll, true, 2000);
    lists.shownProgramme(3000, &p);
    state->sourceAndRoute().isSignalStable(4000);
    tvsim::Scans& scans = state->scans();
    scans.startScan(tvsim::ListKind::Dtv, 5000);
    scans.scanProgress(7000);
    scans.stopScan(7000);
    return 0;
}
