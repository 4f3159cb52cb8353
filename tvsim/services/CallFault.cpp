// Counting calls for the "dies on call" fault.
#include "CallFault.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace tvsim {

namespace {
// Set once before the service is registered, read by binder threads after.
std::string gService;
std::string gOperation;
int gCount = 0;
std::atomic<int> gSeen{0};
std::atomic<bool> gArmed{false};
}  // namespace

void CallFault::arm(const std::string& serviceName, const std::string& operation, int count) {
    gService = serviceName;
    gOperation = operation;
    gCount = count;
    gArmed.store(true, std::memory_order_release);
}

void CallFault::note(const char* operation) {
    if (!gArmed.load(std::memory_order_acquire) || gOperation != operation) return;
    if (gSeen.fetch_add(1) + 1 != gCount) return;
    printf("tvsim: %s dies on call %d of %s (scenario fault)\n", gService.c_str(), gCount, operation);
    fflush(stdout);
    kill(getpid(), SIGKILL);
    pause();
}

}  // namespace tvsim
