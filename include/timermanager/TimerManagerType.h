// Records of the timer manager: calendar time, EPG event timer, on-timer TV
// description. Their wire forms (and that of the C library's tm) are in
// TimerManager.iface.
#pragma once

#include <cstdint>
#include <ctime>

namespace android {

struct ST_TIME {
    uint16_t u16Year;
    uint8_t u8Month;
    uint8_t u8Day;
    uint8_t u8Hour;
    uint8_t u8Minute;
    uint8_t u8Second;
};

struct EPG_EVENT_TIMER_INFO {
    uint16_t u16CheckSum;
    uint8_t enTimerType;
    uint8_t enRepeatMode;
    uint32_t u32StartTime;
    uint32_t u32DurationTime;
    uint8_t u8ServiceType;
    uint16_t u16ServiceNumber;
    uint16_t u16EventID;
    uint16_t u16MajorNumber;
    uint16_t u16MinorNumber;
    bool bIsEndTimeBeforeStart;
};

// Source, channel and volume of the on timer.
struct TimerOnTimeTvDes {
    int32_t enTVSrc;
    uint16_t u16ChNo;
    uint8_t u8Vol;
};

}  // namespace android
