// Records of the sample interface that exercises every wire kind and modifier.
#pragma once

#include <utils/String8.h>

#include <cstdint>

namespace android {

struct NetworkEntry {
    String8 NetworkName;
    int16_t NetworkID = 0;
};

// A counted list: the count, then that many entries of an array of four.
struct RegionList {
    int16_t networkRegionsCount = 0;
    NetworkEntry entries[4];
};

struct Route {
    int32_t kind = 0;
    int16_t path[4] = {};
};

struct Outer {
    Route inner;
    bool flag = false;
};

// Values with byte blocks between them, as an alert record has.
struct Alert {
    int32_t code = 0;
    uint8_t originator[3] = {};
    uint8_t text[5] = {};
    bool active = false;
};

struct DemodVersion {  // a memory image of 16 bytes
    unsigned char name[4];
    unsigned char version[2];
    unsigned char build[2];
    unsigned char changelist[8];
};

struct CaptionOption {  // a memory image of 10 bytes
    uint8_t option[10];
};

}  // namespace android
