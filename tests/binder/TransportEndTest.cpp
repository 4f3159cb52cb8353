// A socket transport that ends closes every descriptor it opened: its epoll
// set, its timers, the pool's work queue and the server's spare descriptor.
#include <dirent.h>
#include <gtest/gtest.h>

#include "SocketTransport.h"

namespace {

int openDescriptors() {
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    int n = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') n++;
    }
    closedir(d);
    return n;
}

TEST(TransportEndTest, ATransportThatEndsLeavesNoDescriptorOpen) {
    const int before = openDescriptors();
    for (int i = 0; i < 3; i++) {
        auto* transport = new android::binder_internal::SocketTransport();
        EXPECT_GT(openDescriptors(), before);
        delete transport;
    }
    EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
