// tvsim: the simulated TV middleware, started from one scenario file.
#include "launcher/Launcher.h"
#include "launcher/ScanCommand.h"
#include "scenario/Scenario.h"
#include "services/ServiceHost.h"
#include "state/TvState.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

using namespace tvsim;

namespace {

// Goes to stdout when help was asked for (exit status 0) and to stderr after a command line
// mistake (exit status 2).
void usage(FILE* out) {
    fprintf(out,
            "usage: tvsim [--control SOCKET] [SCENARIO]   run the simulated TV (default scenario: %s)\n"
            "       tvsim [--control SOCKET] --servicemanager PROGRAM [--servicemanager-output FILE]\n"
            "             [--agent-output FILE] SCENARIO [-- AGENT...]\n"
            "                                             the whole set: the service manager first, then the\n"
            "                                             services, then the agent; outputs to the files given\n"
            "       tvsim --check SCENARIO                check a scenario file and say what it holds\n"
            "       tvsim --ctl [--control SOCKET] COMMAND  steer a running simulated TV:\n"
            "           status | kill NAME [SIGNAL] | restart NAME | stop | scan atv|dtv|stop\n"
            "The control socket defaults to $BINDER_SOCKET_DIR/tvsim.control.\n",
            TVSIM_DEFAULT_SCENARIO);
}

void describe(const Scenario& sc) {
    printf("tvsim: scenario %s%s%s: %zu analogue and %zu digital programmes, services:", sc.file.c_str(),
           sc.title.empty() ? "" : " - ", sc.title.c_str(), sc.atv.size(), sc.dtv.size());
    for (const ServicePlan& s : sc.services) printf(" %s", s.name.c_str());
    printf("\n");
}

// The binder runtime's choice of transport: BINDER_TRANSPORT when it names
// one, else the driver when its device exists.
bool runtimeUsesDriver() {
    // A value other than "socket" or "driver" counts as unset and leaves the choice to the device
    // test below.
    const char* transport = getenv("BINDER_TRANSPORT");
    if (transport != nullptr && strcmp(transport, "socket") == 0) return false;
    if (transport != nullptr && strcmp(transport, "driver") == 0) return true;
    const char* device = getenv("BINDER_DEVICE");
    // An empty BINDER_DEVICE falls back to /dev/binder, like an unset one.
    return access(device != nullptr && *device != '\0' ? device : "/dev/binder", F_OK) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Output to a file or pipe would otherwise be fully buffered, and a forked service process
    // would inherit a copy of the unwritten text and could print it again.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string control = Launcher::defaultControlPath();
    std::string scenarioPath = TVSIM_DEFAULT_SCENARIO;
    bool check = false, ctl = false;
    std::string command, serviceManager, serviceManagerOutput, agentOutput;
    std::vector<std::string> agent;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--" && !ctl && !check) {
            // Everything after "--" is the agent's command line, taken as it stands, so its own
            // options are not read here: in "tv.json -- agent --check" the agent gets "--check".
            agent.assign(argv + i + 1, argv + argc);
            if (agent.empty()) {
                fprintf(stderr, "tvsim: no agent command after \"--\"\n");
                return 2;
            }
            break;
        } else if (arg == "--servicemanager" && i + 1 < argc && !ctl) {
            serviceManager = argv[++i];
        } else if (arg == "--servicemanager-output" && i + 1 < argc && !ctl) {
            serviceManagerOutput = argv[++i];
        } else if (arg == "--agent-output" && i + 1 < argc && !ctl) {
            agentOutput = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else if (arg == "--control" && i + 1 < argc) {
            control = argv[++i];
        } else if (arg == "--check" && i + 1 < argc && !ctl) {
            check = true;
            scenarioPath = argv[++i];
        } else if (arg == "--ctl" && !check) {
            ctl = true;
        } else if (ctl && (arg.empty() || arg[0] != '-')) {
            // The words are joined again with single blanks, as the launcher takes a command as
            // one line: kill, NAME and 9 become "kill NAME 9".
            command += (command.empty() ? "" : " ") + arg;
        } else if (!ctl && !check && (arg.empty() || arg[0] != '-')) {
            // A later path replaces an earlier one, and the default scenario too.
            scenarioPath = arg;
        } else {
            fprintf(stderr, "tvsim: unexpected argument \"%s\"\n", arg.c_str());
            usage(stderr);
            return 2;
        }
    }
    // Steering a running launcher needs no scenario, so this branch ends before one is loaded.
    if (ctl) {
        if (command.empty()) {
            usage(stderr);
            return 2;
        }
        return Launcher::control(control, command);
    }

    Scenario scenario;
    std::string error;
    if (!Scenario::load(scenarioPath, &scenario, &error)) {
        fprintf(stderr, "tvsim: %s\n", error.c_str());
        return 2;
    }
    describe(scenario);
    // Checking ends here, after the whole file has been read but before the shared state is made
    // or a process started.
    if (check) return 0;

    // Made before the launcher forks the services, so that they all inherit this one state. It is
    // declared before the launcher, as is the scenario, because the launcher's callbacks and its
    // scenario reference use them until it is destroyed.
    std::unique_ptr<TvState> state = TvState::create(scenario, TvState::monotonicMs(), TvState::hostUtcMs());
    if (!state) {
        fprintf(stderr, "tvsim: cannot map the shared TV state\n");
        return 1;
    }
    Launcher launcher(scenario, control, [&](const ServicePlan& plan, int statusFd, bool faultsArmed) {
        return runService(plan, *state, statusFd, faultsArmed);
    });
    launcher.setExtraCommands([&](const std::vector<std::string>& words) { return scanCommand(state->scans(), words); });
    if (!serviceManager.empty()) {
        // Where the binder runtime puts the manager's socket; on the driver
        // there is none to wait for.
        const std::string runtime = Launcher::defaultControlPath();
        // The directory comes from the default control path and not from --control, so moving the
        // control socket does not change where the manager's socket is expected. Cutting at the
        // last slash turns "/run/x/tvsim.control" into "/run/x".
        const std::string dir = runtime.substr(0, runtime.rfind('/'));
        launcher.setServiceManager({"servicemanager", {serviceManager}, serviceManagerOutput},
                                   runtimeUsesDriver() ? "" : dir + "/servicemanager");
    }
    if (!agent.empty()) launcher.setAgent({"agent", agent, agentOutput});
    return launcher.run();
}
