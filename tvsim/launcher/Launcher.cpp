// Process management of the simulated TV. Single-threaded: one poll loop over
// the control socket, its peers, the children's status pipes and a signalfd.
// Every peer is served as its bytes come, each with a deadline of its own, so
// no peer delays another's command or the launcher's stopping.
#include "Launcher.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace tvsim {

namespace {

constexpr int kStopGraceMs = 2000;  // SIGTERM, then SIGKILL
constexpr size_t kMaxCommandBytes = 256;
constexpr int kPeerDeadlineMs = 1000;  // to send one command line
constexpr size_t kMaxPeers = 64;       // beyond that, new peers wait in the backlog

// The status must come from a waitpid without WUNTRACED, as here, so it is either a death by
// signal or an exit. SIGKILL gives "killed by signal 9 (Killed)", a failed exec in startPart
// "exited with status 127".
std::string describeExit(int status) {
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        return std::string("killed by signal ") + std::to_string(sig) + " (" + strsignal(sig) + ")";
    }
    return "exited with status " + std::to_string(WEXITSTATUS(status));
}

// Deadlines are measured on the monotonic clock, so setting the wall clock neither shortens nor
// stretches them.
int64_t nowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// One set serves three uses that must agree: run() blocks it, the signalfd reads it, and each
// child unblocks it again.
sigset_t handledSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, sig);
    return set;
}

// In a child just forked: it must not outlive its launcher, however the
// launcher ends (the signal stays set across the exec of its program), and it
// starts with the signals the launcher blocked for itself as a program expects.
void becomeChildOf(pid_t parent) {
    // The order matters: if the launcher dies before this call, no death signal will come, but
    // getppid() then no longer matches the pid taken before the fork, and the child ends itself.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    // A blocked mask and an ignored SIGPIPE both survive exec, so they are undone here rather than
    // left to the program.
    const sigset_t set = handledSignals();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_DFL);
}

// Returns false when the path and its terminating NUL do not fit sun_path. The NUL comes from the
// memset, as only the characters are copied.
bool fillAddress(const std::string& path, sockaddr_un* addr) {
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.size() >= sizeof addr->sun_path) return false;
    memcpy(addr->sun_path, path.c_str(), path.size());
    return true;
}

// Takes names with or without the prefix, in capitals: "SIGTERM" is cut to "TERM" and gives
// SIGTERM. Returns 0 for an unknown name, which command() turns into an error.
int signalNumber(const std::string& name) {
    static const std::pair<const char*, int> kSignals[] = {
        {"KILL", SIGKILL}, {"TERM", SIGTERM}, {"SEGV", SIGSEGV}, {"ABRT", SIGABRT}, {"INT", SIGINT},
        {"HUP", SIGHUP}, {"STOP", SIGSTOP}, {"CONT", SIGCONT}};
    std::string n = name.rfind("SIG", 0) == 0 ? name.substr(3) : name;
    for (const auto& [text, sig] : kSignals)
        if (n == text) return sig;
    return 0;
}

}  // namespace

Launcher::Launcher(const Scenario& scenario, std::string controlPath, ServiceMain serviceMain)
    : mScenario(scenario), mControlPath(std::move(controlPath)), mServiceMain(std::move(serviceMain)) {
    for (const ServicePlan& s : mScenario.services) {
        Child c;
        c.name = s.name;
        // The plan points into mScenario.services, so that vector must not be changed while the
        // children exist.
        c.plan = &s;
        mChildren.push_back(c);
    }
}

Launcher::~Launcher() {
    // openControl() sets mControlFd only after its probe found no live launcher, so one that gave
    // up there does not remove the other's socket.
    if (mControlFd >= 0) {
        close(mControlFd);
        unlink(mControlPath.c_str());
    }
    if (mSignalFd >= 0) close(mSignalFd);
}

std::string Launcher::defaultControlPath() {
    // An empty variable counts as unset.
    const char* dir = getenv("BINDER_SOCKET_DIR");
    return std::string(dir && *dir ? dir : "/run/tvbinder") + "/tvsim.control";
}

bool Launcher::openControl() {
    sockaddr_un addr;
    if (!fillAddress(mControlPath, &addr)) {
        fprintf(stderr, "tvsim: control socket path too long: %s\n", mControlPath.c_str());
        return false;
    }
    const std::string dir = mControlPath.substr(0, mControlPath.rfind('/'));
    // The result is not checked: an existing directory is the normal case, and one that could not
    // be made shows up as a failed bind below. Only the last level of the path is created.
    if (!dir.empty()) mkdir(dir.c_str(), 0700);
    // A socket left by a launcher that was killed is replaced; a live one is not.
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A connect succeeds only if some process listens there. A leftover file refuses it and a
    // missing one fails too, and both go on to the unlink.
    if (probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        close(probe);
        fprintf(stderr, "tvsim: another simulated TV already runs at %s\n", mControlPath.c_str());
        return false;
    }
    if (probe >= 0) close(probe);
    // bind fails on a path that exists, even if nobody listens on it.
    unlink(mControlPath.c_str());
    // Non-blocking, because acceptPeers() calls accept until it fails and must not hang once the
    // backlog is empty.
    mControlFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Only our user may steer the services: 0600, as a socket needs no execute bit.
    const mode_t old = umask(0177);
    // The umask is in force during bind itself, so the file never exists with wider rights. It
    // belongs to the whole process and is put back right after, before any child could inherit it.
    const bool bound = mControlFd >= 0 && bind(mControlFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    umask(old);
    if (!bound || listen(mControlFd, 8) != 0) {
        fprintf(stderr, "tvsim: cannot open control socket %s: %s\n", mControlPath.c_str(), strerror(errno));
        return false;
    }
    return true;
}

// The manager goes to the front of the list, where startServiceManager() expects it and where
// stopAll() signals it last. Inserting moves the other children, so no Child pointer may be held
// across this call. An empty readyPath means there is nothing to wait for.
void Launcher::setServiceManager(PartPlan part, std::string readyPath) {
    Child c;
    c.name = part.name;
    c.part = std::move(part);
    mChildren.insert(mChildren.begin(), std::move(c));
    mServiceManagerReady = std::move(readyPath);
    mHasServiceManager = true;
}

// The agent goes to the back, so stopAll() signals it first. Having no plan, it is passed over
// when run() starts the services and is started once they are ready.
void Launcher::setAgent(PartPlan part) {
    Child c;
    c.name = part.name;
    c.part = std::move(part);
    mChildren.push_back(std::move(c));
}

// Runs an external program as a child. On a failed fork c.pid stays negative, which is how callers
// notice; a failed exec shows only later, as an exit with status 127.
void Launcher::startPart(Child& c) {
    // Text still buffered at the fork would be copied into the child and could be printed twice.
    fflush(stdout);
    fflush(stderr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        fprintf(stderr, "tvsim: %s: cannot start: %s\n", c.name.c_str(), strerror(errno));
        return;
    }
    if (pid == 0) {
        becomeChildOf(parent);
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        // The copy made by dup2 does not inherit O_CLOEXEC, so the standard streams stay open
        // across the exec while the originals close.
        if (in >= 0) dup2(in, STDIN_FILENO);
        // With no output path the part keeps writing to the launcher's own stdout and stderr.
        if (!c.part.output.empty()) {
            const int out = open(c.part.output.c_str(), O_WRONLY | O_NOCTTY | O_APPEND | O_CLOEXEC);
            if (out < 0) {
                fprintf(stderr, "tvsim: %s: cannot open %s: %s\n", c.name.c_str(), c.part.output.c_str(),
                        strerror(errno));
                _exit(127);
            }
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        closefrom(3);
        std::vector<char*> argv;
        // The pointers refer to the child's own copy of the strings, which stays in place until
        // execvp replaces the process.
        for (std::string& a : c.part.argv) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if execvp failed; on success it does not return.
        fprintf(stderr, "tvsim: %s: cannot run %s: %s\n", c.name.c_str(), argv[0], strerror(errno));
        _exit(127);
    }
    c.pid = pid;
    c.state = State::Registered;  // a part is up once it runs
    ++c.starts;
    printf("tvsim: %s started (pid %d)\n", c.name.c_str(), pid);
}

namespace {

// A socket left by a manager that was killed would pass for the new one's
// until that one replaces it; a live one stays (the manager takes it over).
void removeStaleSocket(const std::string& path) {
    struct stat st;
    sockaddr_un addr;
    if (stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || !fillAddress(path, &addr)) return;
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return;
    // Only a refused connection shows that nobody listens. After another error, such as missing
    // permission, the file is left alone.
    if (connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED)
        unlink(path.c_str());
    close(probe);
}

}  // namespace

// Returns true once the manager's socket exists, or at once if there is none to wait for. On false
// the manager may still be running, and run() then calls stopAll() to end it.
bool Launcher::startServiceManager() {
    Child& c = mChildren.front();
    if (!mServiceManagerReady.empty()) removeStaleSocket(mServiceManagerReady);
    startPart(c);
    if (c.pid < 0) return false;
    // Without a socket to wait for (the kernel driver) the services wait:
    // they register as soon as the manager answers.
    if (mServiceManagerReady.empty()) return true;
    struct stat st;
    for (const int64_t deadline = nowMs() + 30000; stat(mServiceManagerReady.c_str(), &st) != 0;) {
        int status;
        // The poll loop does not run yet, so an early death has to be noticed here; otherwise a
        // program that cannot be run would cost the full 30 seconds. onExit() clears the pid, so
        // stopAll() does not signal a process already reaped.
        if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
            onExit(c.pid, status);
            return false;
        }
        if (nowMs() >= deadline) {
            fprintf(stderr, "tvsim: %s made no %s within 30 s\n", c.name.c_str(), mServiceManagerReady.c_str());
            return false;
        }
        usleep(10000);
    }
    return true;
}

// Children without a plan are external programs and go to startPart(); a service runs mServiceMain
// in the forked process, with no exec. run() passes faultsArmed as true for the first start, the
// restart command as false.
void Launcher::start(Child& c, bool faultsArmed) {
    if (!c.plan) return startPart(c);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        fprintf(stderr, "tvsim: %s: cannot make a pipe: %s\n", c.name.c_str(), strerror(errno));
        return;
    }
    fflush(stdout);
    fflush(stderr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        fprintf(stderr, "tvsim: %s: cannot start: %s\n", c.name.c_str(), strerror(errno));
        close(pipeFds[0]);
        close(pipeFds[1]);
        return;
    }
    if (pid == 0) {
        becomeChildOf(parent);
        // Only the standard streams and the status pipe go to the service: a
        // control connection it kept open would never see its end.
        const int statusFd = dup2(pipeFds[1], 3);
        closefrom(4);
        // _exit keeps the child from returning into the launcher's loop and from running its
        // destructor, which would unlink the control socket.
        _exit(mServiceMain(*c.plan, statusFd, faultsArmed));
    }
    // The parent must not hold a write end, or its read would never see the end of the pipe after
    // the service dies.
    close(pipeFds[1]);
    c.pid = pid;
    c.statusFd = pipeFds[0];
    c.state = State::Starting;
    ++c.starts;
    printf("tvsim: %s started (pid %d)\n", c.name.c_str(), pid);
}

// The one place where a reaped child is recorded; a pid that matches no child is ignored. Whoever
// stops a child on purpose sets Stopped first, and that state is kept. A child ended by the kill
// command is still Registered, for example, so it becomes Dead and is reported.
void Launcher::onExit(pid_t pid, int status) {
    for (Child& c : mChildren) {
        if (c.pid != pid) continue;
        c.lastExit = describeExit(status);
        if (c.statusFd >= 0) close(c.statusFd);
        c.statusFd = -1;
        // A negative pid means "not running" throughout, and keeps later signals from reaching a
        // process that was given the same number.
        c.pid = -1;
        if (c.state != State::Stopped) {
            c.state = State::Dead;
            printf("tvsim: %s died (%s)\n", c.name.c_str(), c.lastExit.c_str());
        }
        return;
    }
}

// What a service reports about its registration; the end of the pipe is the
// end of the service, which SIGCHLD reports.
void Launcher::onStatus(Child& c) {
    char bytes[16];
    const ssize_t n = read(c.statusFd, bytes, sizeof bytes);
    if (n <= 0) {
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        // Left open, an ended pipe would make every poll return at once until the child is reaped.
        close(c.statusFd);
        c.statusFd = -1;
        return;
    }
    // Several reports may arrive in one read, so each byte is a step of its own: "RUR" takes a
    // starting service to Registered, Unregistered and Registered again. A byte that does not fit
    // the current state is ignored, such as a second 'R' in a row.
    for (ssize_t i = 0; i < n; ++i) {
        const char* name = c.name.c_str();
        if (bytes[i] == 'R' && c.state == State::Starting) {
            c.state = State::Registered;
            printf("tvsim: %s registered\n", name);
        } else if (bytes[i] == 'R' && c.state == State::Unregistered) {
            c.state = State::Registered;
            printf("tvsim: %s registered again\n", name);
        } else if (bytes[i] == 'U' && c.state == State::Registered) {
            c.state = State::Unregistered;
            printf("tvsim: %s lost its registration: the service manager died; registering again once it is back\n",
                   name);
        }
    }
}

void Launcher::reapAll() {
    int status;
    // Pending SIGCHLDs merge into one, so a single signal may stand for several dead children; the
    // loop runs until none is left to reap.
    for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;) onExit(pid, status);
}

// Ends one child and returns once it is reaped, so a restart never runs beside the old process.
// Does nothing if the child is not running.
void Launcher::stopChild(Child& c) {
    if (c.pid < 0) return;
    c.state = State::Stopped;
    kill(c.pid, SIGTERM);
    const int64_t deadline = nowMs() + kStopGraceMs;
    int status;
    // A child paused with SIGSTOP does not act on SIGTERM, so it runs into the deadline; SIGKILL
    // works on it all the same, which is why the wait after it needs no limit.
    while (waitpid(c.pid, &status, WNOHANG) == 0) {
        if (nowMs() >= deadline) {
            kill(c.pid, SIGKILL);
            waitpid(c.pid, &status, 0);
            break;
        }
        usleep(5000);
    }
    onExit(c.pid, status);
}

void Launcher::stopAll() {
    // The agent first, the service manager last, as a set shuts down.
    for (auto c = mChildren.rbegin(); c != mChildren.rend(); ++c)
        if (c->pid > 0) {
            c->state = State::Stopped;
            kill(c->pid, SIGTERM);
        }
    // One deadline covers the whole set: all children got SIGTERM above and shut down side by
    // side, so five that hang take about 2 seconds together, not 10.
    const int64_t deadline = nowMs() + kStopGraceMs;
    for (Child& c : mChildren) {
        if (c.pid < 0) continue;
        int status;
        while (waitpid(c.pid, &status, WNOHANG) == 0) {
            if (nowMs() >= deadline) {
                kill(c.pid, SIGKILL);
                waitpid(c.pid, &status, 0);
                break;
            }
            usleep(5000);
        }
        onExit(c.pid, status);
    }
}

// The first match wins if two children share a name.
Launcher::Child* Launcher::find(const std::string& name) {
    for (Child& c : mChildren)
        if (c.name == name) return &c;
    return nullptr;
}

// Runs one command line and returns the text for the peer. Failures begin with "error:", which
// control() turns into exit status 1, so new commands must keep that form.
std::string Launcher::command(const std::string& line) {
    std::vector<std::string> words;
    // Runs of blanks count as one separator and a trailing '\r' is dropped: "kill  foo TERM\r"
    // gives three words.
    for (size_t i = 0; i < line.size();) {
        const size_t start = line.find_first_not_of(" \t\r\n", i);
        if (start == std::string::npos) break;
        const size_t end = line.find_first_of(" \t\r\n", start);
        words.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        i = end == std::string::npos ? line.size() : end;
    }
    if (words.empty()) return "error: empty command (status, kill NAME [SIGNAL], restart NAME, stop)\n";
    const std::string& verb = words[0];
    if (verb == "status" && words.size() == 1) {
        std::string out;
        for (const Child& c : mChildren) {
            out += c.name + " ";
            switch (c.state) {
                case State::Starting: out += "starting pid " + std::to_string(c.pid); break;
                case State::Registered:
                    out += (c.plan ? "registered pid " : "running pid ") + std::to_string(c.pid);
                    break;
                case State::Unregistered: out += "unregistered pid " + std::to_string(c.pid); break;
                case State::Dead: out += "dead (" + c.lastExit + ")"; break;
                case State::Stopped: out += "stopped"; break;
            }
            out += " starts " + std::to_string(c.starts) + "\n";
        }
        return out;
    }
    if (verb == "stop" && words.size() == 1) {
        // Only sets a flag: servePeer() still sends the reply, and run() shuts the children down
        // after its loop.
        mStopping = true;
        return "stopping\n";
    }
    if ((verb == "kill" && (words.size() == 2 || words.size() == 3)) || (verb == "restart" && words.size() == 2)) {
        Child* c = find(words[1]);
        if (!c) return "error: no service " + words[1] + " in this scenario\n";
        if (verb == "restart") {
            // The same entry is stopped and started, so its count of starts goes on. For a child
            // already dead the stop does nothing.
            stopChild(*c);
            start(*c, false);
            if (c->pid < 0) return "error: " + words[1] + " could not be started\n";
            return "restarted " + words[1] + " pid " + std::to_string(c->pid) + "\n";
        }
        const int sig = words.size() == 3 ? signalNumber(words[2]) : SIGKILL;
        if (sig == 0) return "error: unknown signal " + words[2] + " (KILL, TERM, SEGV, ABRT, INT, HUP, STOP, CONT)\n";
        if (c->pid < 0) return "error: " + words[1] + " is not running\n";
        const pid_t pid = c->pid;
        // The state is not touched here. If the signal ends the child, SIGCHLD leads to onExit();
        // after STOP or CONT the child keeps its pid and state.
        kill(pid, sig);
        return "signalled " + words[1] + " pid " + std::to_string(pid) + " with " + strsignal(sig) + "\n";
    }
    // Extra commands are tried only after the built-in ones, and an empty answer means the command
    // is not known there either.
    if (mExtraCommands) {
        std::string answer = mExtraCommands(words);
        if (!answer.empty()) return answer;
    }
    return "error: unknown command \"" + line + "\" (status, kill NAME [SIGNAL], restart NAME, stop)\n";
}

// Takes peers until the backlog is empty or the table is full. The deadline counts from acceptance
// and is not extended by later bytes.
void Launcher::acceptPeers() {
    while (mPeers.size() < kMaxPeers) {
        const int fd = accept4(mControlFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        mPeers.push_back({fd, {}, nowMs() + kPeerDeadlineMs});
    }
}

// One short line per connection. Returns false once the peer is done with
// (answered, gone, or dropped at its deadline).
bool Launcher::servePeer(Peer& p) {
    char buf[kMaxCommandBytes + 1];
    for (;;) {
        const ssize_t n = read(p.fd, buf, sizeof buf);
        if (n > 0) {
            p.line.append(buf, n);
            if (p.line.find('\n') != std::string::npos || p.line.size() > kMaxCommandBytes) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Nothing more to read for now: the partial line stays in p.line and the next round goes
        // on from there.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;  // more to come
        break;  // the peer closed its side: what it sent is its command
    }
    // Without a newline, find gives npos, the largest value, so the minimum is the whole text. 256
    // bytes and a newline give 256 and are accepted; 257 bytes without one are refused.
    const size_t end = std::min(p.line.find('\n'), p.line.size());
    const std::string reply = end > kMaxCommandBytes ? "error: command too long\n" : command(p.line.substr(0, end));
    // An answer is a few hundred bytes, which a fresh socket's buffer always
    // takes: sent without waiting, so a peer that never reads holds up nothing.
    send(p.fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return false;
}

// Only marks the entry. run() erases it after its passes, as removing it at once would shift the
// peers against their poll slots.
void Launcher::dropPeer(Peer& p) {
    close(p.fd);
    p.fd = -1;
}

// The poll timeout in milliseconds: -1, to wait without limit, if there are no peers, and 0 if one
// is overdue. At 5000 with deadlines 5400 and 5900 it is 400.
int Launcher::nextPeerDeadline() const {
    if (mPeers.empty()) return -1;
    int64_t first = mPeers.front().deadline;
    for (const Peer& p : mPeers) first = std::min(first, p.deadline);
    return static_cast<int>(std::max<int64_t>(0, first - nowMs()));
}

int Launcher::run() {
    const sigset_t set = handledSignals();
    // Blocked before the first fork, so an early child's SIGCHLD stays pending for the signalfd
    // and SIGTERM cannot end the launcher without a shutdown.
    sigprocmask(SIG_BLOCK, &set, nullptr);
    mSignalFd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (mSignalFd < 0 || !openControl()) return 1;
    signal(SIGPIPE, SIG_IGN);

    if (mHasServiceManager && !startServiceManager()) {
        stopAll();
        return 1;
    }
    for (Child& c : mChildren)
        if (c.plan) start(c, true);

    while (!mStopping) {
        // poll skips a negative descriptor, so a full peer table stops new connections from waking
        // the loop while the slot numbers stay the same. With two peers, slots 2 and 3 are theirs
        // and the status pipes start at 4.
        std::vector<pollfd> fds = {{mSignalFd, POLLIN, 0},
                                   {mPeers.size() < kMaxPeers ? mControlFd : -1, POLLIN, 0}};
        const size_t firstPeer = fds.size();
        for (const Peer& p : mPeers) fds.push_back({p.fd, POLLIN, 0});
        const size_t firstStatus = fds.size();
        for (const Child& c : mChildren)
            if (c.statusFd >= 0) fds.push_back({c.statusFd, POLLIN, 0});
        // After EINTR the revents are still the zeros set above, so the round only checks states
        // and deadlines.
        if (poll(fds.data(), fds.size(), nextPeerDeadline()) < 0 && errno != EINTR) break;

        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info;
            while (read(mSignalFd, &info, sizeof info) == sizeof info) {
                if (info.ssi_signo != SIGCHLD) mStopping = true;
            }
            reapAll();
        }
        for (size_t i = firstStatus; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            // Looked up by descriptor, since reapAll() may just have closed some. No pipe is
            // opened between the poll and this point, so a closed number cannot yet belong to
            // another child.
            for (Child& c : mChildren)
                if (c.statusFd == fds[i].fd) onStatus(c);
        }
        if (!mAnnouncedReady) {
            // Start-up is over once every service registered or died trying
            // (a scenario may kill one early on purpose).
            bool all = true;
            for (const Child& c : mChildren)
                all = all && (!c.plan || c.state == State::Registered || c.state == State::Unregistered ||
                              c.state == State::Dead);
            if (all) {
                mAnnouncedReady = true;
                printf("tvsim: ready\n");
                // An agent already brought up by a restart command has a pid and is not started a
                // second time.
                for (Child& c : mChildren)
                    if (!c.plan && c.pid < 0 && c.state == State::Stopped) startPart(c);  // the agent
            }
        }
        const int64_t now = nowMs();
        // Stops as soon as a command sets mStopping; peers not yet served are closed after the
        // loop.
        for (size_t i = firstPeer; i < firstStatus && !mStopping; ++i) {
            Peer& p = mPeers[i - firstPeer];
            if (fds[i].revents ? !servePeer(p) : now >= p.deadline) dropPeer(p);
        }
        // The pass above checks the deadline only of peers with no event, so one that sends a byte
        // now and then is caught here.
        for (size_t i = 0; i < mPeers.size() && !mStopping; ++i)
            if (mPeers[i].fd >= 0 && now >= mPeers[i].deadline) dropPeer(mPeers[i]);  // a trickle ends too
        mPeers.erase(std::remove_if(mPeers.begin(), mPeers.end(), [](const Peer& p) { return p.fd < 0; }),
                     mPeers.end());
        // Accepting comes last, because new peers have no slot in fds, and after the erase, so
        // places just freed can be filled.
        if (fds[1].revents & POLLIN) acceptPeers();
    }
    // Peers are closed before the children are stopped, so they need not wait out the grace time.
    for (Peer& p : mPeers) dropPeer(p);
    mPeers.clear();
    stopAll();
    printf("tvsim: stopped\n");
    return 0;
}

// The client side, for another process than the launcher: sends one command, prints the reply and
// returns 0, or 1 if nobody answers or the reply is an error.
int Launcher::control(const std::string& controlPath, const std::string& command) {
    sockaddr_un addr;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || !fillAddress(controlPath, &addr) ||
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        fprintf(stderr, "tvsim: no simulated TV answers at %s\n", controlPath.c_str());
        if (fd >= 0) close(fd);
        return 1;
    }
    // A launcher that takes no more peers leaves us in its backlog; one that
    // never answers is given up.
    timeval tv = {10, 0};
    // The limit applies to each read, not to the whole exchange.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // The newline lets the launcher answer at once instead of waiting for this side to close.
    const std::string line = command + "\n";
    send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    std::string reply;
    char buf[512];
    // The launcher closes the connection after its reply, which ends the loop; a timeout ends it
    // too.
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) reply.append(buf, n);
    close(fd);
    fputs(reply.c_str(), stdout);
    // An empty reply counts as failure, as every command is answered with some text.
    return reply.empty() || reply.rfind("error:", 0) == 0 ? 1 : 0;
}

}  // namespace tvsim
