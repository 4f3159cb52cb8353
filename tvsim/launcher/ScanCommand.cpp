/*
 * Starts or stops a scan on the shared Scans and answers in one line; a wrong or extra word leaves
 * them untouched and gets the error answer.
 */
#include "ScanCommand.h"

#include "state/TvState.h"

namespace tvsim {

std::string scanCommand(Scans& scans, const std::vector<std::string>& words) {
    if (words.empty() || words[0] != "scan") return "";
    const std::string what = words.size() == 2 ? words[1] : "";
    const int64_t now = TvState::monotonicMs();
    if (what == "atv" || what == "dtv") {
        scans.startScan(what == "atv" ? ListKind::Atv : ListKind::Dtv, now);
        return "scanning " + what + "\n";
    }
    if (what == "stop") {
        // Read before stopScan(), so that the answer tells whether there was a scan to stop.
        const bool running = scans.scanProgress(now).running;
        scans.stopScan(now);
        return running ? "scan stopped\n" : "no scan running\n";
    }
    return "error: scan atv|dtv|stop\n";
}

}  // namespace tvsim
