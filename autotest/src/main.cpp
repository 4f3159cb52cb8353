// Entry point of the agent: runs only when the kernel command line asks for it.
#include "AT_CmdManager_VELA.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    // The console may be a pipe or a file read by a test host: every text
    // must reach it when printed, and nothing may wait in a buffer when the
    // agent is killed.
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, nullptr, _IONBF, 0);

    char cmdLineBuf[1024];
    memset(cmdLineBuf, 0, sizeof cmdLineBuf);

    FILE* cmdline = fopen("/proc/cmdline", "r");
    if (cmdline == nullptr) {
        puts("\nAUTO_TEST is Enable, but read cmdline FAIL!!\n");
        return 0;
    }
    // No line at all reads as an empty line: no flag.
    if (fgets(cmdLineBuf, sizeof cmdLineBuf, cmdline) == nullptr) cmdLineBuf[0] = '\0';
    fclose(cmdline);

    if (strstr(cmdLineBuf, "autotest=true") != nullptr) {
        AT_CmdManager_VELA::GetInstance()->Start();
    }
    return 0;
}
