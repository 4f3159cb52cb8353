// Private binder devices for tests on the kernel driver: a device has one
// context manager, so each test program that starts its own takes a device
// of its own (/dev/tvb0 ... /dev/tvb63, made by the VM's module parameters),
// held by a lock for as long as the program runs.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

namespace testsupport {

// Whether this process's binder runtime will use the driver (the rule of
// ProcessState: BINDER_TRANSPORT, else the device's existence).
inline bool usesBinderDriver() {
    const char* t = getenv("BINDER_TRANSPORT");
    if (t != nullptr && std::string(t) == "socket") return false;
    if (t != nullptr && std::string(t) == "driver") return true;
    const char* d = getenv("BINDER_DEVICE");
    return access(d != nullptr && *d != '\0' ? d : "/dev/binder", F_OK) == 0;
}

// A free private device, locked for this process; empty when there is none.
inline std::string takePrivateBinderDevice() {
    for (int i = 0; i < 64; i++) {
        const std::string dev = "/dev/tvb" + std::to_string(i);
        if (access(dev.c_str(), F_OK) != 0) return "";
        const std::string lock = "/tmp/tvb" + std::to_string(i) + ".lock";
        const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return dev;  // fd stays open: the lock lives with us
        close(fd);
    }
    return "";
}

}  // namespace testsupport
