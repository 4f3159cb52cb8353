// The launcher: one process per simulated service, started in the scenario's
// order, watched, killed or restarted on request over a control socket, and
// all stopped (nothing left running) when the launcher ends. It can also run
// the rest of a simulated set as parts of its own: the service manager before
// the services, and the agent once they are ready.
#pragma once

#include "scenario/Scenario.h"

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tvsim {

// Runs one service in its own (forked) process; writes 'R' to statusFd each
// time the service is registered and 'U' when it lost its registration (the
// service manager died). faultsArmed is false after a restart: a scenario's
// faults strike the first life of a service only.
using ServiceMain = std::function<int(const ServicePlan& plan, int statusFd, bool faultsArmed)>;

// A program the launcher runs beside the services: its command line and the
// file (a terminal, say) its standard output and error go to ("" keeps the
// launcher's).
struct PartPlan {
    std::string name;
    std::vector<std::string> argv;
    std::string output;
};

class Launcher {
public:
    Launcher(const Scenario& scenario, std::string controlPath, ServiceMain serviceMain);
    ~Launcher();

    // Starts every service and serves the control socket until asked to stop
    // (control "stop", SIGTERM, SIGINT or SIGHUP). Returns the exit status.
    int run();

    // Commands beyond the launcher's own: given the command's words, answers
    // them (one or more lines), or returns "" for a command it does not know.
    using ExtraCommands = std::function<std::string(const std::vector<std::string>& words)>;
    void setExtraCommands(ExtraCommands extra) { mExtraCommands = std::move(extra); }

    // Started before the services; they start once `readyPath` exists (its
    // socket), at most 30 s later, or at once when readyPath is empty.
    void setServiceManager(PartPlan part, std::string readyPath);
    // Started once every service is ready.
    void setAgent(PartPlan part);

    // Default control socket: $BINDER_SOCKET_DIR/tvsim.control, or the
    // runtime's default directory.
    static std::string defaultControlPath();
    // Sends one control command to a running launcher and prints its answer;
    // returns 0 when the launcher did what was asked.
    static int control(const std::string& controlPath, const std::string& command);

private:
    enum class State { Starting, Registered, Unregistered, Dead, Stopped };
    struct Child {
        std::string name;
        const ServicePlan* plan = nullptr;  // null for a part
        PartPlan part;
        pid_t pid = -1;
        int statusFd = -1;
        int starts = 0;
        State state = State::Stopped;
        std::string lastExit;
    };

    bool openControl();
    bool startServiceManager();
    void startPart(Child& c);
    void start(Child& c, bool faultsArmed);
    void onExit(pid_t pid, int status);
    void onStatus(Child& c);
    void reapAll();
    void stopChild(Child& c);
    void stopAll();
    std::string command(const std::string& line);
    struct Peer {
        int fd = -1;
        std::string line;
        int64_t deadline = 0;  // monotonic ms
    };
    void acceptPeers();
    bool servePeer(Peer& p);
    void dropPeer(Peer& p);
    int nextPeerDeadline() const;
    Child* find(const std::string& name);

    const Scenario& mScenario;
    std::string mControlPath;
    ServiceMain mServiceMain;
    ExtraCommands mExtraCommands;
    std::vector<Child> mChildren;  // the service manager, the services, the agent
    std::string mServiceManagerReady;
    bool mHasServiceManager = false;
    std::vector<Peer> mPeers;
    int mControlFd = -1;
    int mSignalFd = -1;
    bool mStopping = false;
    bool mAnnouncedReady = false;
};

}  // namespace tvsim
