// Records of the player service: picture, audio, multiplex and signal
// information, the demodulator and caption blocks, the emergency alert, the
// satellite set-up and the event records. Their wire forms are in
// PlayerImpl.iface; the blocks that travel as raw memory have their layout
// checked below.
#pragma once

#include <utils/String8.h>

#include <cstddef>
#include <cstdint>

namespace android {

// ---- playback and tuning

// Aspect ratio.
struct VideoArcInfo {
    int32_t enARCType = 0;
    int32_t en3DARCType = 0;
    int16_t s16Adj_ARC_Left = 0;
    int16_t s16Adj_ARC_Right = 0;
    int16_t s16Adj_ARC_Up = 0;
    int16_t s16Adj_ARC_Down = 0;
    bool bSetCusWin = false;
};

// The current video timing. The prefixes do not tell the signedness; the
// types do.
struct VideoInfo {
    int16_t u16HResolution = 0;
    int16_t u16VResolution = 0;
    int32_t u32FrameRate = 0;
    int8_t u8ModeIndex = 0;
    int32_t enScanType = 0;
};

struct LangIso639 {
    int16_t audMode = 0;
    int16_t audType = 0;
    int8_t isoLangInfo[3] = {0, 0, 0};  // the ISO 639 letters
    bool u8IsValid = false;
};

// One audio track.
struct AudioInfo {
    int16_t aacProfileAndLevel = 0;
    int16_t aacType = 0;
    int32_t audPid = 0;
    int16_t audType = 0;
    bool broadcastMixAd = false;
    LangIso639 isoLangInfo;
};

constexpr int kMaxAudioTracks = 16;

// The audio tracks of the current programme; audLangNum entries are valid.
struct DtvAudioInfo {
    int16_t audLangNum = 0;
    AudioInfo audInfo[kMaxAudioTracks];
    int16_t currentAudioIndex = 0;
    int16_t currentChannelMode = 0;
};

struct RfInfo {
    int16_t rfPhyNum = 0;
    int32_t frequency = 0;
    bool isVHF = false;
    String8 rfName;
};

// One multiplex.
struct DvbMuxInfo {
    uint16_t m_u16SatTableID = 0;
    uint16_t m_u16NetworkTableID = 0;
    uint16_t m_u16RefCnt = 0;
    uint16_t u16TransportStream_ID = 0;
    uint16_t u16OriginalNetwork_ID = 0;
    uint16_t u16Network_ID = 0;
    uint16_t u16CellID = 0;
    uint8_t u8RfNumber = 0;
    uint32_t u32Frequency = 0;
    uint32_t u32LossSignal_Frequency = 0;
    uint32_t u32LossSignal_StartTime = 0;
    uint32_t u32SymbRate = 0;
    uint8_t u8ModulationMode = 0;
    uint16_t u16PlpID = 0;
    bool bLPCoding = false;
    uint8_t u8SatID = 0;
    uint8_t u8Bandwidth = 0;
    uint8_t bPolarity = 0;
    uint8_t bPilots = 0;
    uint8_t bReserved = 0;
};

struct ProgramSignalInfo {
    int16_t rfNumber = 0;
    int32_t modulationMode = 0;
    int16_t amMode = 0;
    int32_t quality = 0;
    int32_t strength = 0;
    int32_t symbolRate = 0;
    String8 networkName;
};

// ---- applications, ratings and diagnostics

// Demodulator kind, sent as an int32; any int32 is a value of it.
enum Dtv_Demod_Type : int32_t {
    E_DEMOD_DVB_T = 0,
    E_DEMOD_DVB_C = 1,
    E_DEMOD_DVB_S = 2,
    E_DEMOD_DTMB = 3,
    E_DEMOD_DVB_T2 = 4,
    E_DEMOD_MAX = 5,
    E_DEMOD_NULL = 5,
};

// The records below travel as their memory image (little-endian, IEEE 754
// floats); their layout is part of the wire format.
struct Dtv_Demod_Version {
    unsigned char name[4];
    unsigned char version[2];
    unsigned char build[2];
    unsigned char changelist[8];
};

struct Dtv_Demod_DVBT_info {
    uint16_t u16Version;
    uint8_t u16DemodState;  // one byte despite its prefix
    float SfoValue;
    float TotalCfo;
    uint16_t u16ChannelLength;
    uint8_t u8Fft;
    uint8_t u8Constel;
    uint8_t u8Gi;
    uint8_t u8HpCr;
    uint8_t u8LpCr;
    uint8_t u8Hiearchy;
    uint8_t u8Fd;
    uint8_t u8ChLen;
    uint8_t u8SnrSel;
    uint8_t u8PertoneNum;
    uint8_t u8DigAci;
    uint8_t u8FlagCi;
    uint8_t u8TdCoef;
};

struct Dtv_Demod_DVBC_info {
    uint16_t u16Version;
    uint16_t u16SymbolRate;
    uint8_t eQamMode;
    uint32_t u32IFFreq;
    bool bSpecInv;
    bool bSerialTS;
    uint8_t u8SarValue;
    uint32_t u32ChkScanTimeStart;
    uint8_t eLockStatus;
    uint16_t u16Strength;
    uint16_t u16Quality;
    uint32_t u32Intp;
    uint32_t u32FcFs;
    uint8_t u8Qam;
    uint16_t u16SymbolRateHal;
};

struct DTV_CaptionSettingOption_Type {
    uint8_t u8CSOptionFGColor;
    uint8_t u8CSOptionBGColor;
    uint8_t u8CSOptionFGOpacity;
    uint8_t u8CSOptionBGOpacity;
    uint8_t u8CSFontSize;
    uint8_t u8CSFontStyle;
    uint8_t u8CSOptionEdgeStyle;
    uint8_t u8CSOptionEdgeColor;
    uint8_t u8CSOptionItalicsAttr;
    uint8_t u8CSOptionUnderlineAttr;
};
typedef DTV_CaptionSettingOption_Type DTV_stCaptionSettingOption_Type;

// The image buffer of getLogoData.
constexpr size_t kLogoDataBytes = 2593;

static_assert(sizeof(Dtv_Demod_Version) == 16, "Dtv_Demod_Version is a 16-byte block");
static_assert(sizeof(Dtv_Demod_DVBT_info) == 28 && offsetof(Dtv_Demod_DVBT_info, SfoValue) == 4 &&
                  offsetof(Dtv_Demod_DVBT_info, u16ChannelLength) == 12 &&
                  offsetof(Dtv_Demod_DVBT_info, u8TdCoef) == 26,
              "Dtv_Demod_DVBT_info is the 28-byte block of the wire");
static_assert(sizeof(Dtv_Demod_DVBC_info) == 40 && offsetof(Dtv_Demod_DVBC_info, u32IFFreq) == 8 &&
                  offsetof(Dtv_Demod_DVBC_info, bSpecInv) == 12 &&
                  offsetof(Dtv_Demod_DVBC_info, u32ChkScanTimeStart) == 16 &&
                  offsetof(Dtv_Demod_DVBC_info, u16Strength) == 22 &&
                  offsetof(Dtv_Demod_DVBC_info, u32Intp) == 28 && offsetof(Dtv_Demod_DVBC_info, u8Qam) == 36 &&
                  offsetof(Dtv_Demod_DVBC_info, u16SymbolRateHal) == 38,
              "Dtv_Demod_DVBC_info is the 40-byte block of the wire");
static_assert(sizeof(DTV_CaptionSettingOption_Type) == 10, "the caption options are a 10-byte block");

// One EAS location.
struct VexiPsipEasLocationCode {
    int8_t u8StateCode;
    int8_t u8CountySubdivision;
    int16_t u16CountyCode;
};

// One EAS exception.
struct VexiPsipEasExcetion {
    bool bInBandRef;
    uint16_t u16ExcMajorNum;
    uint16_t u16ExcMinorNum;
    int16_t u16ExcOOB_SrcID;
};

constexpr int kMaxEasEntries = 31;

// The ATSC emergency alert in progress; the counts say how many entries of
// each array are valid.
struct MwAtscEasInfo {
    int8_t u8VerNum;
    int16_t u16EAS_EventID;
    signed char au8EAS_OriginatorCode[3];
    int8_t u8AlertTimeRemain;
    int32_t u32EventStartTime;
    int16_t u16EventDuration;
    int8_t u8AlertPriority;
    uint16_t u16DetailsMajorNum;
    uint16_t u16DetailsMinorNum;
    int8_t u8LocationCodeCount;
    VexiPsipEasLocationCode astLocationCode[kMaxEasEntries];
    int8_t u8ExceptionCount;
    VexiPsipEasExcetion astException[kMaxEasEntries];
    signed char au8EAS_EventCode[5];
    signed char au8NatActText[128];
    signed char au8AlertText[512];
};

// ---- satellite set-up

// One satellite and its LNB set-up.
struct Dtv_DVBS_Satellite_Info {
    String8 sSatName;
    uint16_t u16LoLOF = 0;
    uint16_t u16HiLOF = 0;
    uint8_t eLNBType = 0;
    uint8_t eLNBTypeReal = 0;
    uint8_t eDiseqcLevel = 0;
    uint8_t eToneburstType = 0;
    uint8_t eSwt10Port = 0;
    uint8_t eSwt11Port = 0;
    uint8_t e22KOnOff = 0;
    uint8_t eLNBPwrOnOff = 0;
    uint8_t e0V12VOnOff = 0;
    uint8_t u8Position = 0;
    uint16_t u16Angle = 0;
    uint16_t u16NumberOfTP = 0;
    uint8_t u8SatID = 0;
    uint8_t u8ChannelId = 0;
    uint16_t u16IFreq = 0;
    bool bMDU = false;
    uint8_t u8PasswordPIN = 0;
    uint8_t u8SingleCableLNBIdx = 0;
};

struct Dtv_DVBS_Transponder_Info {
    uint32_t u32Frequency = 0;
    uint16_t u16SymbolRate = 0;
    uint8_t bPolarity = 0;
    uint8_t u8SatID = 0;
    uint8_t u8RF = 0;
    uint16_t u16TpID = 0;
};

// One user location, for dish positioning.
struct Dtv_DVBS_Location_Info {
    String8 locationName;
    int16_t longitude = 0;
    int16_t latitude = 0;
};

// ---- event records

// Progress of an analogue scan or manual tuning.
struct stAtvEventScan {
    int8_t u8Percent = 0;
    int32_t u32FrequencyKHz = 0;
    int16_t u16ScannedChannelNum = 0;
    int16_t u16CurScannedChannel = 0;
    bool bIsScaningEnable = false;
};

struct stHbbtvEventInfo {
    uint32_t eEvent = 0;
    uint32_t aU32Param[10] = {};
};

}  // namespace android
