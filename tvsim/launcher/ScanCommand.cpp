#include "ScanCommand.h"

namespace tvsim {

std::string scanCommand(TvState& state, const std::vector<std::string>& words) {
    if (words.empty() || words[0] != "scan") return "";
    const std::string what = words.size() == 2 ? words[1] : "";
    const int64_t now = TvState::monotonicMs();
    if (what == "atv" || what == "dtv") {
        state.startScan(what == "atv" ? ListKind::Atv : ListKind::Dtv, now);
        return "scanning " + what + "\n";
    }
    if (what == "stop") {
        const bool running = state.scanProgress(now).running;
        state.stopScan(now);
        return running ? "scan stopped\n" : "no scan running\n";
    }
    return "error: scan atv|dtv|stop\n";
}

}  // namespace tvsim
