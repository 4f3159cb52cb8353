// binder_test_peer: the other process of the runtime's tests.
//   binder_test_peer service NAME          register a TestService as NAME and serve
//   binder_test_peer register-as-nobody NAME
//                                           try to register as uid 65534; exit 0 when refused
//   binder_test_peer register-after-dropping NAME
//                                           reach the manager as root, drop to uid 65534, then try
//                                           to register; exit 0 when refused
//   binder_test_peer check-manager          print "manager alive=0|1" after one lookup
//   binder_test_peer listen-as UID PATH     listen at PATH as UID and never answer
//   binder_test_peer call-short-of-descriptors NAME LIMIT
//                                           call NAME from 8 threads at once with the descriptor
//                                           limit lowered to LIMIT; print "ok=N failed=M"
//   binder_test_peer call-when-waiting-fails NAME
//                                           without a pool: a call whose wait fails (poll refuses
//                                           more descriptors than the limit), then, once its reply
//                                           has come, more calls from another thread; print
//                                           "failed=STATUS then=N"
//   With TEST_PEER_FILL_FDS=1 a service uses up its descriptors once its first echo came, and
//   gives them back on echo(-1); TEST_PEER_NOFILE=N sets its descriptor limit before the
//   runtime starts.
#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "TestService.h"

using namespace android;

namespace {

// Uses up its descriptors once its first echo came: the caller's connection
// is in by then, whatever the pace of the two processes.
class FillingService : public TestService {
public:
    int32_t echo(int32_t v) override {
        std::lock_guard<std::mutex> lock(mLock);
        if (v == -1) {
            for (int fd : mFds) close(fd);
            mFds.clear();
            printf("descriptors given back\n");
        } else if (!mFilled) {
            mFilled = true;
            for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) mFds.push_back(fd);
            printf("descriptors used up\n");
        }
        return TestService::echo(v);
    }

private:
    std::mutex mLock;
    bool mFilled = false;
    std::vector<int> mFds;
};

status_t call(const sp<IBinder>& service, uint32_t code, int32_t arg, int32_t* answer) {
    Parcel data, reply;
    data.writeInterfaceToken(ITestService::descriptor);
    data.writeInt32(arg);
    const status_t err = service->transact(code, data, &reply);
    *answer = reply.readInt32();
    return err;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (const char* nofile = getenv("TEST_PEER_NOFILE")) {
        const rlimit rl{rlim_t(atoi(nofile)), rlim_t(atoi(nofile))};
        if (setrlimit(RLIMIT_NOFILE, &rl) != 0) return 2;
    }
    if (argc == 4 && strcmp(argv[1], "call-short-of-descriptors") == 0) {
        sp<IBinder> service = defaultServiceManager()->checkService(String16(argv[2]));
        if (service == nullptr) return 2;
        const rlimit rl{rlim_t(atoi(argv[3])), rlim_t(atoi(argv[3]))};
        if (setrlimit(RLIMIT_NOFILE, &rl) != 0) return 2;
        std::atomic<int> ok{0}, failed{0};
        std::vector<std::thread> callers;
        for (int i = 0; i < 8; i++) {
            callers.emplace_back([&] {
                for (int n = 0; n < 20; n++) {
                    Parcel data, reply;
                    data.writeInterfaceToken(ITestService::descriptor);
                    data.writeInt32(n);
                    (service->transact(ITestService::ECHO, data, &reply) == NO_ERROR ? ok : failed)++;
                }
            });
        }
        for (auto& c : callers) c.join();
        printf("ok=%d failed=%d\n", ok.load(), failed.load());
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "call-when-waiting-fails") == 0) {
        sp<IBinder> service = defaultServiceManager()->checkService(String16(argv[2]));
        if (service == nullptr) return 2;
        status_t failed = NO_ERROR;
        std::thread caller([&] {
            int32_t answer = 0;
            if (call(service, ITestService::ECHO, 1, &answer) != NO_ERROR) return;  // the thread's wake-up is made
            rlimit saved{};
            getrlimit(RLIMIT_NOFILE, &saved);
            const rlimit one{1, saved.rlim_max};
            setrlimit(RLIMIT_NOFILE, &one);
            failed = call(service, ITestService::SLEEP, 100, &answer);
            setrlimit(RLIMIT_NOFILE, &saved);
        });
        caller.join();  // the thread that gave up on its call is gone
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Served by this thread's wait, which reads what came for the other.
        int then = 0;
        for (int i = 0; i < 5; i++) {
            int32_t answer = 0;
            then += call(service, ITestService::SLEEP, 20, &answer) == NO_ERROR && answer == 20;
        }
        printf("failed=%d then=%d\n", failed, then);
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "service") == 0) {
        const char* fill = getenv("TEST_PEER_FILL_FDS");
        sp<TestService> service =
                fill != nullptr && strcmp(fill, "1") == 0 ? new FillingService() : new TestService();
        const status_t err = defaultServiceManager()->addService(String16(argv[2]), service);
        if (err != NO_ERROR) {
            fprintf(stderr, "addService(%s) = %d\n", argv[2], err);
            return 1;
        }
        ProcessState::self()->startThreadPool();
        IPCThreadState::self()->joinThreadPool(true);
        return 0;
    }
    if (argc == 3 && strcmp(argv[1], "register-after-dropping") == 0) {
        // Connected to the manager while still root.
        defaultServiceManager()->checkService(String16("none"));
        if (setresuid(65534, 65534, 65534) != 0) return 2;
        sp<TestService> service = new TestService();
        const status_t err = defaultServiceManager()->addService(String16(argv[2]), service);
        printf("addService=%d\n", err);
        return err == PERMISSION_DENIED ? 0 : 1;
    }
    if (argc == 2 && strcmp(argv[1], "check-manager") == 0) {
        defaultServiceManager()->checkService(String16("none"));
        printf("manager alive=%d\n", IInterface::asBinder(defaultServiceManager())->isBinderAlive() ? 1 : 0);
        return 0;
    }
    if (argc == 4 && strcmp(argv[1], "listen-as") == 0) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        strncpy(addr.sun_path, argv[3], sizeof addr.sun_path - 1);
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 2;
        chmod(argv[3], 0666);
        const uid_t uid = static_cast<uid_t>(atoi(argv[2]));
        if (uid != getuid() && setresuid(uid, uid, uid) != 0) return 2;
        if (listen(fd, 8) != 0) return 2;
        for (;;) {
            const int c = accept(fd, nullptr, nullptr);
            (void)c;  // kept open, never answered
        }
    }
    if (argc == 3 && strcmp(argv[1], "register-as-nobody") == 0) {
        if (setuid(65534) != 0) return 2;
        sp<TestService> service = new TestService();
        const status_t err = defaultServiceManager()->addService(String16(argv[2]), service);
        printf("addService=%d\n", err);
        return err == PERMISSION_DENIED ? 0 : 1;
    }
    fprintf(stderr,
            "usage: binder_test_peer service NAME | register-as-nobody NAME | register-after-dropping NAME |"
            " check-manager | listen-as UID PATH | call-short-of-descriptors NAME LIMIT\n");
    return 2;
}
