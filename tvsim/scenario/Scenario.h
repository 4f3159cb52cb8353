// The simulated TV's scenario: the set's state at start-up and how it behaves
// over time, loaded from a JSON file and checked before anything starts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tvsim {

// Service types as the channel manager reports them in ProgramInfo.serviceType.
constexpr int16_t kServiceTypeAtv = 0;
constexpr int16_t kServiceTypeDtvTv = 1;
constexpr int16_t kServiceTypeDtvRadio = 2;
constexpr int16_t kServiceTypeDtvData = 3;

// Input sources as the TV manager numbers them.
constexpr int32_t kSourceAtv = 1;
constexpr int32_t kSourceHdmi = 23;
constexpr int32_t kSourceDtv = 28;
constexpr int32_t kSourceNone = 37;

// Digital routes as the TV manager reports them.
constexpr int32_t kRouteDvbt = 0;
constexpr int32_t kRouteDvbc = 1;
constexpr int32_t kRouteDtmb = 2;

// Bounds of what a scenario may hold; the shared state is sized by them.
constexpr size_t kMaxProgrammesPerList = 1000;
constexpr size_t kMaxServiceNameBytes = 255;
constexpr size_t kMaxSources = 38;

// Names the simulator registers its services under.
extern const char* const kChannelManagerName;  // "orvan.channelManager"
extern const char* const kTimerManagerName;    // "orvan.TimerManager"
extern const char* const kScanManagerName;     // "orvan.ScanManagerImpl"
extern const char* const kPlayerImplName;      // "orvan.PlayerImpl"
extern const char* const kTvManagerName;       // "orvan.TvManager"
// Every middleware service name, simulated or not yet.
const std::vector<std::string>& knownServiceNames();
// The services this build can simulate.
const std::vector<std::string>& simulatedServiceNames();

enum class ListKind { Atv = 0, Dtv = 1 };

struct ProgrammeEntry {
    int32_t number = 0;
    std::string name;
    int32_t frequencyKHz = 0;
    int16_t serviceType = kServiceTypeAtv;
    bool scrambled = false;
    bool signalStable = true;     // whether the signal ever becomes stable
    int32_t stableAfterMs = 0;    // how long after the zap it becomes stable
    int32_t progId = 0;
    int32_t serviceId = 0;
    int32_t transportStreamId = 0;
    uint16_t majorNum = 0;
    uint16_t minorNum = 0;
    int16_t rfChannel = 0;
    int32_t antennaType = 0;
    int16_t favorite = 0;         // bit mask of favourite lists
    bool locked = false;
    bool skipped = false;
    bool hidden = false;
};

// What one scan finds, and whether it ever ends.
struct ScanRun {
    bool findsGiven = false;        // false: a scan finds the list as the scenario has it
    std::vector<ProgrammeEntry> finds;
    bool neverEnds = false;         // progress stops short of the end until the scan is stopped
};

struct ScanPlan : ScanRun {         // the first scan of its kind
    int32_t eventIntervalMs = 500;  // spacing of progress events
    bool intervalGiven = false;     // false: an analogue scan may be paced by its caller
    int32_t events = 10;            // progress events up to and including 100 %
    std::vector<ScanRun> then;      // the second scan, the third, ...; the last one repeats
    // The run of the n-th scan of this kind, counted from 0.
    const ScanRun& run(int32_t n) const;
};

// A DVB network of the set's region, as the scan manager lists it.
struct RegionNetwork {
    std::string name;
    int16_t id = 0;
};
constexpr size_t kMaxRegionNetworks = 254;

struct SourceEntry {
    int32_t source = 0;
    bool signalStable = true;  // for sources without a programme list (HDMI, AV)
};

// A service that dies: at a moment after it started, or on receiving the
// callCount-th call of one operation, before it answers.
struct DeathFault {
    int64_t atMs = -1;
    std::string onCall;
    int32_t callCount = 1;
    bool active() const { return atMs >= 0 || !onCall.empty(); }
};

// What the simulated player answers where the TV state has nothing to say,
// and its faults.
struct PlayerPlan {
    int32_t aspectRatio = 0;    // VideoArcInfo.enARCType
    int32_t videoStandard = 0;  // getVideoStandard
    int32_t width = 1920, height = 1080, frameRate = 50;
    bool captions = false;      // doesCcExist
    bool teletext = false;      // hasTeletextSignal
    std::string rating;         // getCurrentRatingInformation
    std::string countryCode = "GBR";
    std::string languageCode = "eng";
    int32_t antennaType = 0;
    bool hbbtv = false;
    // Faults: the last progress event of a scan of that list never comes;
    // the player dies once it has sent that many progress events of a scan.
    bool atvScanEndLost = false;
    bool dtvScanEndLost = false;
    int32_t diesAfterScanEvents = -1;
};

struct ServicePlan {
    std::string name;
    int32_t registerDelayMs = 0;
    DeathFault death;
};

// A byte store of the TV manager (flash, SPI flash): its size and how many
// bytes one bank holds (a read or write by bank starts at bank * bankBytes).
struct ByteStorePlan {
    uint32_t bytes = 1 << 20;
    uint32_t bankBytes = 64 << 10;
};

// Bounds of the TV manager's part of a scenario.
constexpr uint32_t kMaxFlashBytes = 16 << 20;
constexpr uint32_t kMaxEepromBytes = 65536;    // indexes are 16-bit
constexpr size_t kMaxTvManagerEntries = 256;   // per map or list
constexpr size_t kMaxTvManagerTextBytes = 255; // names, keys, values
constexpr size_t kMaxCommonCommandValues = 1024;

// What the simulated TV manager answers: system information, settings, the
// byte stores, and what the commands that would touch the set answer.
struct TvManagerPlan {
    std::string boardName = "TVSIM-BOARD";
    std::string panelName = "TVSIM-PANEL-55";
    std::string softwareVersion = "tvsim 1.0";
    int32_t tvInfo[6] = {0, 0, 0, 0, 0, 0};  // TV, ATV, DTV, audio, STB, IP-enable types
    bool routePathGiven = false;             // false: the available routes, then -1
    int16_t routePath[4] = {-1, -1, -1, -1};
    int32_t gammaTotal = 4;
    int32_t gammaCurrent = 0;
    std::vector<std::string> languages = {"eng"};
    int32_t language = 0;
    int32_t frcVersion = 0;
    int32_t sourceSwitchMs = 0;    // how long a source switch takes to answer
    std::vector<int32_t> modules;  // ids isSupportModule answers true for
    std::map<std::string, std::string> environment, customerIni, panelIni, compilerFlags;
    std::map<int32_t, bool> gpio;  // the pins the set has, with their state
    ByteStorePlan flash, spiFlash;
    uint32_t eepromBytes = 2048;
    std::map<std::string, std::vector<int16_t>> commonCommands;
    // Answers of the recorded commands (executeShellCmd, the resets and
    // upgrades, ...); the ones left out take their defaults.
    std::map<std::string, int32_t> answers;
    // The answer of op: the scenario's, or fallback.
    int32_t answer(const std::string& op, int32_t fallback) const {
        auto it = answers.find(op);
        return it == answers.end() ? fallback : it->second;
    }
};

struct Scenario {
    std::string file;  // where it was loaded from
    std::string title;

    // Clock: UTC seconds at launch, or "now" (startIsNow).
    bool startIsNow = true;
    int64_t startUtc = 0;
    int32_t timeZoneSeconds = 0;
    bool daylightSaving = false;
    bool format12Hours = false;

    int32_t inputSource = kSourceDtv;
    std::vector<SourceEntry> sources;
    int32_t route = kRouteDvbt;
    std::vector<int32_t> routes;

    std::vector<ProgrammeEntry> atv;
    std::vector<ProgrammeEntry> dtv;
    int32_t currentAtv = 0;  // list positions of the current programmes
    int32_t currentDtv = 0;
    int32_t zapShowsAfterMs = 300;

    ScanPlan atvScan;
    ScanPlan dtvScan;
    std::vector<RegionNetwork> networks;

    std::vector<ServicePlan> services;  // in start order
    PlayerPlan player;

    // Programme numbers (list, number) whose zap never shows.
    std::vector<std::pair<ListKind, int32_t>> zapNeverShows;

    TvManagerPlan tvManager;

    // Loads and checks a scenario file. On failure returns false and sets
    // *error to "<file>: <place>: <reason>"; *out is then unspecified.
    static bool load(const std::string& path, Scenario* out, std::string* error);
    // The same for a text already read; fileName is used in messages.
    static bool parse(const std::string& text, const std::string& fileName, Scenario* out,
                      std::string* error);

    const ServicePlan* service(const std::string& name) const;
};

}  // namespace tvsim
