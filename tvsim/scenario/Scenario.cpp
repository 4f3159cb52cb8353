// Loading and checking of scenario files. Every refusal names the file, the
// place (a JSON pointer, or line and column for a syntax error) and the reason.
#include "Scenario.h"

#include <channelmanager/IChannelManagerCodes.h>
#include <channelmanager/IChannelManagerServiceCodes.h>
#include <nlohmann/json.hpp>
#include <playerimpl/IPlayerImplCodes.h>
#include <playerimpl/IPlayerImplServiceCodes.h>
#include <scanmanagerimpl/IScanManagerImplCodes.h>
#include <scanmanagerimpl/IScanManagerImplServiceCodes.h>
#include <timermanager/ITimerManagerCodes.h>
#include <timermanager/ITimerManagerServiceCodes.h>
#include <tvmanager/ITvManagerCodes.h>
#include <tvmanager/ITvManagerServiceCodes.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace tvsim {

// These strings are what a scenario writes under "services" and in a fault's "service", and they
// key operationsByService(), so changing one changes which scenario files are accepted.
const char* const kChannelManagerName = "orvan.channelManager";
const char* const kTimerManagerName = "orvan.TimerManager";
const char* const kScanManagerName = "orvan.ScanManagerImpl";
const char* const kPlayerImplName = "orvan.PlayerImpl";
const char* const kTvManagerName = "orvan.TvManager";

// readServices() uses this list only to choose between two refusals: a name found here but not in
// simulatedServiceNames() is "not simulated in this build", and a name in neither is "unknown".
const std::vector<std::string>& knownServiceNames() {
    static const std::vector<std::string> names = {
        kTvManagerName, kPlayerImplName, kScanManagerName,
        kChannelManagerName, kTimerManagerName};
    return names;
}

// The order matters: a scenario without "services" gets its services in this order, and the
// launcher starts them in the scenario's order.
const std::vector<std::string>& simulatedServiceNames() {
    static const std::vector<std::string> names = {kChannelManagerName, kTimerManagerName, kScanManagerName,
                                                   kPlayerImplName, kTvManagerName};
    return names;
}

namespace {

using json = nlohmann::json;

// Operations a "dies on call" fault may name, per service: what the stubs of
// its service object ("connect") and of its operations objects serve.
template <class... Codes>
std::set<std::string> served() {
    // The fold inserts the kServed names of each Codes class in turn into one set, so a name
    // served by both objects of a service is held once.
    std::set<std::string> names;
    (names.insert(std::begin(Codes::kServed), std::end(Codes::kServed)), ...);
    return names;
}

// Each simulated service needs an entry: readFaults() looks its service up with at(), and the
// std::out_of_range of a missing key is not among the exceptions parse() catches.
const std::map<std::string, std::set<std::string>>& operationsByService() {
    using namespace android;
    static const std::map<std::string, std::set<std::string>> ops = {
        {kChannelManagerName, served<IChannelManagerServiceCodes, IChannelManagerCodes>()},
        {kScanManagerName, served<IScanManagerImplServiceCodes, IScanManagerImplCodes>()},
        {kPlayerImplName, served<IPlayerImplServiceCodes, IPlayerImplCodes>()},
        {kTimerManagerName, served<ITimerManagerServiceCodes, ITimerManagerCodes>()},
        {kTvManagerName, served<ITvManagerServiceCodes, ITvManagerCodes>()},
    };
    return ops;
}

// Thrown inside this unit only; load() and parse() turn it into a result.
struct Refusal {
    // Path of keys and indexes from the top of the document, as child() builds it.
    std::string place;
    std::string reason;
};

// An empty place is the document itself and is shown as "/". Since this never returns, functions
// such as sourceValue() can end in a refusal without returning a value.
[[noreturn]] void refuse(const std::string& place, const std::string& reason) {
    throw Refusal{place.empty() ? "/" : place, reason};
}

// The top has the empty place, so child("", "clock") is "/clock" and child("/atv/programmes", 2)
// is "/atv/programmes/2".
std::string child(const std::string& place, const std::string& key) {
    return place + "/" + key;
}
std::string child(const std::string& place, size_t index) {
    return place + "/" + std::to_string(index);
}

// Signed and unsigned integers are separate types in the library; both end in the default case.
const char* kindName(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "a boolean";
        case json::value_t::string: return "a string";
        case json::value_t::array: return "an array";
        case json::value_t::object: return "an object";
        case json::value_t::number_float: return "a fractional number";
        default: return "a number";
    }
}

// A JSON object whose keys are checked against the ones a place allows.
class Object {
public:
    // Unknown keys are refused before anything is read, since a misspelt optional key would
    // otherwise go unnoticed and its default be used. The value is kept by reference, so the
    // parsed document must outlive the Object.
    Object(const json& v, std::string place, std::initializer_list<const char*> allowed)
        : mValue(v), mPlace(std::move(place)) {
        if (!v.is_object()) refuse(mPlace, std::string("expected an object, found ") + kindName(v));
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (std::find_if(allowed.begin(), allowed.end(),
                             [&](const char* k) { return it.key() == k; }) == allowed.end()) {
                // The refusal lists the allowed keys in the order the caller gave them.
                std::string list;
                for (const char* k : allowed) list += std::string(list.empty() ? "" : ", ") + k;
                refuse(child(mPlace, it.key()),
                       "unknown key \"" + it.key() + "\" (allowed: " + list + ")");
            }
        }
    }

    bool has(const char* key) const { return mValue.contains(key); }
    // Throws the library's own exception for a missing key, which parse() can only report with the
    // place "/"; callers therefore test has() or call require() first.
    const json& at(const char* key) const { return mValue.at(key); }
    std::string place(const char* key) const { return child(mPlace, key); }
    const std::string& place() const { return mPlace; }

    // The typed readers below quietly return their fallback for a missing key, so a mandatory key
    // has to pass through here first.
    void require(const char* key) const {
        if (!has(key)) refuse(mPlace, std::string("missing required key \"") + key + "\"");
    }

    // A missing key gives the fallback, which is not itself checked against lo and hi. A number
    // written with a fraction is refused even when whole: 5.0 is a floating-point value to the
    // library.
    int64_t integer(const char* key, int64_t lo, int64_t hi, int64_t fallback) const {
        if (!has(key)) return fallback;
        const json& v = at(key);
        if (!v.is_number_integer())
            refuse(place(key), std::string("expected an integer, found ") + kindName(v));
        // The library stores a non-negative number as unsigned, and one above INT64_MAX would wrap
        // in the conversion below: 18446744073709551615 would become -1 and pass where negative
        // values are allowed. So it is refused before being converted.
        const bool negative = v.is_number_integer() && !v.is_number_unsigned() && v.get<int64_t>() < 0;
        if (!negative && v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
            refuse(place(key), "out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
        const int64_t n = v.get<int64_t>();
        if (n < lo || n > hi)
            refuse(place(key), std::to_string(n) + " is out of range (" + std::to_string(lo) + " to " +
                                   std::to_string(hi) + ")");
        return n;
    }

    // Takes only the JSON words true and false; 0, 1 and "true" in quotes are refused.
    bool boolean(const char* key, bool fallback) const {
        if (!has(key)) return fallback;
        const json& v = at(key);
        if (!v.is_boolean()) refuse(place(key), std::string("expected true or false, found ") + kindName(v));
        return v.get<bool>();
    }

    // Checks the type alone; limits on length or content are up to the caller.
    std::string string(const char* key, const std::string& fallback) const {
        if (!has(key)) return fallback;
        const json& v = at(key);
        if (!v.is_string()) refuse(place(key), std::string("expected a string, found ") + kindName(v));
        return v.get<std::string>();
    }

    // Has no fallback, unlike the readers above: the key must be known to exist.
    const json& array(const char* key) const {
        const json& v = at(key);
        if (!v.is_array()) refuse(place(key), std::string("expected an array, found ") + kindName(v));
        return v;
    }

private:
    // A reference into the parsed document, not a copy.
    const json& mValue;
    std::string mPlace;
};

// Sources and routes may be given by name or by number.
int32_t sourceValue(const json& v, const std::string& place) {
    // Names are matched exactly, so "hdmi" is refused. A name and its number give the same value,
    // which lets readInput() find duplicates by comparing numbers.
    static const std::map<std::string, int32_t> names = {
        {"ATV", kSourceAtv}, {"DTV", kSourceDtv}, {"HDMI", kSourceHdmi}};
    if (v.is_string()) {
        auto it = names.find(v.get<std::string>());
        if (it == names.end())
            refuse(place, "unknown input source \"" + v.get<std::string>() +
                              "\" (names: ATV, DTV, HDMI; or a number 0 to 36)");
        return it->second;
    }
    // Negative numbers are handled apart, because read as unsigned they would wrap and the refusal
    // would show a huge number the file does not contain.
    if (v.is_number_integer() && !v.is_number_unsigned() && v.get<int64_t>() < 0)
        refuse(place, "input source " + std::to_string(v.get<int64_t>()) + " is out of range (0 to 36)");
    if (v.is_number_integer()) {
        // Compared as unsigned, so that a number too big for int64_t is refused with its true
        // value; what passes fits the narrowing below.
        if (v.get<uint64_t>() > 36)
            refuse(place, "input source " + std::to_string(v.get<uint64_t>()) + " is out of range (0 to 36)");
        return static_cast<int32_t>(v.get<int64_t>());
    }
    refuse(place, std::string("expected an input source name or number, found ") + kindName(v));
}

int32_t routeValue(const json& v, const std::string& place) {
    // Works like sourceValue(): exact names or a number, with negative numbers refused first so
    // that the message shows them as written.
    static const std::map<std::string, int32_t> names = {
        {"DVBT", kRouteDvbt}, {"DVBC", kRouteDvbc}, {"DTMB", kRouteDtmb}};
    if (v.is_string()) {
        auto it = names.find(v.get<std::string>());
        if (it == names.end())
            refuse(place, "unknown route \"" + v.get<std::string>() + "\" (names: DVBT, DVBC, DTMB)");
        return it->second;
    }
    if (v.is_number_integer() && !v.is_number_unsigned() && v.get<int64_t>() < 0)
        refuse(place, "route " + std::to_string(v.get<int64_t>()) + " is out of range (0 to 2)");
    if (v.is_number_integer()) {
        if (v.get<uint64_t>() > 2)
            refuse(place, "route " + std::to_string(v.get<uint64_t>()) + " is out of range (0 to 2)");
        return static_cast<int32_t>(v.get<int64_t>());
    }
    refuse(place, std::string("expected a route name or number, found ") + kindName(v));
}

// "2026-12-20T21:00:00Z" (UTC) or "2026-12-20T21:00:00" (the set's local
// time, turned into UTC with the scenario's time zone later).
bool parseTimestamp(const std::string& text, int64_t* seconds, bool* isUtc) {
    int y, mo, d, h, mi, s;
    char tail[3] = {0};
    // The count is 6 without a suffix and 7 with one. The suffix reads up to two characters, so
    // "Z" followed by another letter is seen as such and refused; tail has room for both and the
    // terminating NUL.
    const int n = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%2s", &y, &mo, &d, &h, &mi, &s, tail);
    // The widths given to sscanf are only upper limits, so the separators are also checked at
    // their fixed positions: "2026-1-05T..." is refused. The length is tested before the
    // characters are indexed.
    if (n < 6 || text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T') return false;
    if (n == 7 && std::string(tail) != "Z") return false;
    // The exact length, 20 with "Z" and 19 without, shuts out trailing text that sscanf did not
    // look at.
    if (text.size() != (n == 7 ? 20u : 19u)) return false;
    if (y < 1970 || y > 2037 || mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 59) return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The month was checked above, so the index is in range. 2028-02-29 passes (28 + 1 days in a
    // leap year), while 2026-02-29 is refused.
    if (d > kDays[mo - 1] + (mo == 2 && leap ? 1 : 0)) return false;
    // timegm() takes the fields as UTC whatever the host's own time zone is. The results are
    // stored only after all checks have passed; readClock() then applies the scenario's offset to
    // a time without "Z".
    struct tm t = {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    *seconds = timegm(&t);
    *isUtc = n == 7;
    return true;
}

// "+01:00", "-05:30", "+00:00": offset from UTC.
bool parseZone(const std::string& text, int32_t* seconds) {
    // The length is tested first, so the fixed positions read here and below exist.
    if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':') return false;
    for (int i : {1, 2, 4, 5})
        if (text[i] < '0' || text[i] > '9') return false;
    const int h = (text[1] - '0') * 10 + (text[2] - '0');
    const int m = (text[4] - '0') * 10 + (text[5] - '0');
    if (m > 59) return false;
    // The sign covers hours and minutes together: "-05:30" gives (5 * 60 + 30) * 60 * -1 = -19800
    // seconds.
    const int total = (h * 60 + m) * 60 * (text[0] == '-' ? -1 : 1);
    // This also bounds the hours, which have no check of their own: "+14:00" is 50400 seconds and
    // passes, "+14:01" does not.
    if (total < -12 * 3600 || total > 14 * 3600) return false;
    *seconds = total;
    return true;
}

// Reads one programme, for the channel lists as well as for what a scan finds. The kind decides
// which keys make sense and some of the defaults; that numbers and ids are unique is checked by
// readProgrammes(), which sees the whole list.
ProgrammeEntry readProgramme(const json& v, const std::string& place, ListKind kind) {
    const Object o(v, place,
                   {"number", "name", "frequencyKHz", "service", "scrambled", "signalStable",
                    "stableAfterMs", "progId", "serviceId", "transportStreamId", "majorNum",
                    "minorNum", "rfChannel", "antennaType", "favorite", "locked", "skipped",
                    "hidden"});
    o.require("number");
    o.require("name");
    o.require("frequencyKHz");
    ProgrammeEntry p;
    p.number = static_cast<int32_t>(o.integer("number", 0, 9999, 0));
    p.name = o.string("name", "");
    // Counted in bytes, so a name in letters that take several bytes each may hold fewer
    // characters.
    if (p.name.size() > kMaxServiceNameBytes)
        refuse(o.place("name"), "name is " + std::to_string(p.name.size()) + " bytes long (at most " +
                                    std::to_string(kMaxServiceNameBytes) + ")");
    // JSON can carry a NUL as an escape, and code that treats the name as a C string would see it
    // end there.
    if (p.name.find('\0') != std::string::npos) refuse(o.place("name"), "name holds a NUL character");
    p.frequencyKHz = static_cast<int32_t>(o.integer("frequencyKHz", 40000, 2200000, 0));
    // The two digital keys are refused on an analogue programme whatever their value, even
    // "scrambled": false.
    if (kind == ListKind::Atv) {
        if (o.has("service")) refuse(o.place("service"), "an analogue programme has no service type");
        if (o.has("scrambled")) refuse(o.place("scrambled"), "an analogue programme cannot be scrambled");
        p.serviceType = kServiceTypeAtv;
    } else {
        const std::string service = o.string("service", "tv");
        if (service == "tv") p.serviceType = kServiceTypeDtvTv;
        else if (service == "radio") p.serviceType = kServiceTypeDtvRadio;
        else if (service == "data") p.serviceType = kServiceTypeDtvData;
        else refuse(o.place("service"), "unknown service type \"" + service + "\" (tv, radio, data)");
        p.scrambled = o.boolean("scrambled", false);
    }
    p.signalStable = o.boolean("signalStable", true);
    p.stableAfterMs = static_cast<int32_t>(o.integer("stableAfterMs", 0, 600000, 500));
    // Refuses only a delay that was written down; without one, an unstable programme still carries
    // the default of 500.
    if (!p.signalStable && o.has("stableAfterMs"))
        refuse(o.place("stableAfterMs"), "a programme whose signal never becomes stable has no delay");
    // The programme number is the default id, so simple lists need no ids. It takes part in the
    // uniqueness check: programme 5 without a "progId" clashes with another whose "progId" is 5.
    p.progId = static_cast<int32_t>(o.integer("progId", 0, INT32_MAX, p.number));
    // A digital programme takes its number as the service id, and further down as majorNum, unless
    // given; an analogue one gets 0 for both.
    p.serviceId = static_cast<int32_t>(o.integer("serviceId", 0, 65535, kind == ListKind::Dtv ? p.number : 0));
    p.transportStreamId = static_cast<int32_t>(o.integer("transportStreamId", 0, 65535, 0));
    p.majorNum = static_cast<uint16_t>(o.integer("majorNum", 0, 65535, kind == ListKind::Dtv ? p.number : 0));
    p.minorNum = static_cast<uint16_t>(o.integer("minorNum", 0, 65535, 0));
    p.rfChannel = static_cast<int16_t>(o.integer("rfChannel", 0, 32767, 0));
    p.antennaType = static_cast<int32_t>(o.integer("antennaType", 0, 255, 0));
    p.favorite = static_cast<int16_t>(o.integer("favorite", 0, 65535, 0));
    p.locked = o.boolean("locked", false);
    p.skipped = o.boolean("skipped", false);
    p.hidden = o.boolean("hidden", false);
    return p;
}

// The entries keep the order of the file, which readList() relies on when it turns a number into
// an index. The first bad entry ends the reading, so a refusal names one problem at a time.
std::vector<ProgrammeEntry> readProgrammes(const json& arr, const std::string& place, ListKind kind) {
    if (!arr.is_array()) refuse(place, std::string("expected an array, found ") + kindName(arr));
    // The size is tested before any entry is read, so an oversized list is refused at once.
    if (arr.size() > kMaxProgrammesPerList)
        refuse(place, std::to_string(arr.size()) + " programmes (at most " +
                          std::to_string(kMaxProgrammesPerList) + " per list)");
    std::vector<ProgrammeEntry> out;
    std::map<int32_t, size_t> numbers;
    std::map<int32_t, size_t> progIds;
    for (size_t i = 0; i < arr.size(); ++i) {
        ProgrammeEntry p = readProgramme(arr[i], child(place, i), kind);
        // emplace() keeps the earlier entry when the number is taken, so "at" points to the first
        // user of it: with numbers 1, 2, 1 the refusal is at index 2 and names index 0.
        auto [at, fresh] = numbers.emplace(p.number, i);
        if (!fresh)
            refuse(child(child(place, i), "number"),
                   "programme number " + std::to_string(p.number) + " is already used at " +
                       child(place, at->second));
        // Ids are checked apart from numbers, because two programmes with different numbers can
        // still be given the same "progId".
        auto [idAt, idFresh] = progIds.emplace(p.progId, i);
        if (!idFresh)
            refuse(child(child(place, i), "progId"),
                   "programme id " + std::to_string(p.progId) + " is already used at " +
                       child(place, idAt->second));
        out.push_back(std::move(p));
    }
    return out;
}

struct ListReading {
    std::vector<ProgrammeEntry> programmes;
    // An index into programmes, not a programme number; 0 also when the list is empty.
    int32_t current = 0;
};

// A missing list gives no programmes and index 0. The programmes are read before "current",
// whatever their order in the file, because "current" is looked up among them.
ListReading readList(const Object& top, const char* key, ListKind kind) {
    ListReading r;
    if (!top.has(key)) return r;
    const Object o(top.at(key), top.place(key), {"current", "programmes"});
    if (o.has("programmes")) r.programmes = readProgrammes(o.at("programmes"), o.place("programmes"), kind);
    if (o.has("current")) {
        const int64_t number = o.integer("current", 0, 9999, 0);
        // The scenario names the current programme by number and the state gets its index: with
        // programmes 10, 20 and 30, "current": 20 becomes 1. In an empty list any "current" is
        // refused.
        auto it = std::find_if(r.programmes.begin(), r.programmes.end(),
                               [&](const ProgrammeEntry& p) { return p.number == number; });
        if (it == r.programmes.end())
            refuse(o.place("current"), "no programme with number " + std::to_string(number) + " in this list");
        r.current = static_cast<int32_t>(it - r.programmes.begin());
    }
    return r;
}

// Reads the part that a first scan and each later scan under "then" have in common.
void readRun(const Object& o, ListKind kind, ScanRun* run) {
    if (o.has("finds")) {
        // Tells an empty "finds" apart from a missing one; the vector is empty in both cases.
        run->findsGiven = true;
        run->finds = readProgrammes(o.at("finds"), o.place("finds"), kind);
    }
    run->neverEnds = o.boolean("neverEnds", false);
}

// Without the key the plan keeps its defaults. Interval and number of events are set once for the
// plan, while "finds" and "neverEnds" can differ from scan to scan.
ScanPlan readScan(const Object& scans, const char* key, ListKind kind) {
    ScanPlan s;
    if (!scans.has(key)) return s;
    const Object o(scans.at(key), scans.place(key), {"eventIntervalMs", "events", "finds", "neverEnds", "then"});
    // Recorded separately, since a written 500 could not be told from the default of 500
    // afterwards.
    s.intervalGiven = o.has("eventIntervalMs");
    s.eventIntervalMs = static_cast<int32_t>(o.integer("eventIntervalMs", 10, 60000, 500));
    s.events = static_cast<int32_t>(o.integer("events", 1, 1000, 10));
    // The plan is itself the run of the first scan, so the common keys are read straight into it.
    readRun(o, kind, &s);
    if (o.has("then")) {
        const json& arr = o.at("then");
        if (!arr.is_array()) refuse(o.place("then"), std::string("expected an array, found ") + kindName(arr));
        if (arr.size() > 100) refuse(o.place("then"), std::to_string(arr.size()) + " scans (at most 100)");
        for (size_t i = 0; i < arr.size(); ++i) {
            ScanRun run;
            // Later scans accept the two run keys only; an "events" or "eventIntervalMs" in here
            // is refused as unknown. ScanPlan::run() picks among them by position, so their order
            // is kept.
            readRun(Object(arr[i], child(o.place("then"), i), {"finds", "neverEnds"}), kind, &run);
            s.then.push_back(std::move(run));
        }
    }
    return s;
}

// A missing "networks" gives an empty list. Name and id are both mandatory, and the order of the
// file is kept.
std::vector<RegionNetwork> readNetworks(const Object& scans) {
    std::vector<RegionNetwork> out;
    if (!scans.has("networks")) return out;
    const json& arr = scans.at("networks");
    const std::string place = scans.place("networks");
    if (!arr.is_array()) refuse(place, std::string("expected an array, found ") + kindName(arr));
    if (arr.size() > kMaxRegionNetworks)
        refuse(place, std::to_string(arr.size()) + " networks (at most " + std::to_string(kMaxRegionNetworks) + ")");
    for (size_t i = 0; i < arr.size(); ++i) {
        const Object o(arr[i], child(place, i), {"name", "id"});
        o.require("name");
        o.require("id");
        RegionNetwork n;
        n.name = o.string("name", "");
        // Both faults of a name share one message, under the limit that programme names have.
        if (n.name.size() > kMaxServiceNameBytes || n.name.find('\0') != std::string::npos)
            refuse(o.place("name"), "a network name is at most " + std::to_string(kMaxServiceNameBytes) +
                                        " bytes without NUL characters");
        // The upper limit is the largest value the 16-bit id can hold.
        n.id = static_cast<int16_t>(o.integer("id", 0, 32767, 0));
        out.push_back(std::move(n));
    }
    return out;
}

// Without "clock" the Scenario's own defaults stay. Zone and daylight saving are read before the
// start time, because a local start time can be turned into UTC only when both are known.
void readClock(const Object& top, Scenario* sc) {
    if (!top.has("clock")) return;
    const Object o(top.at("clock"), top.place("clock"), {"start", "timeZone", "daylightSaving", "timeFormat"});
    const std::string zone = o.string("timeZone", "+00:00");
    if (!parseZone(zone, &sc->timeZoneSeconds))
        refuse(o.place("timeZone"), "bad time zone \"" + zone + "\" (expected +HH:MM or -HH:MM, -12:00 to +14:00)");
    sc->daylightSaving = o.boolean("daylightSaving", false);
    const std::string format = o.string("timeFormat", "24h");
    if (format != "24h" && format != "12h")
        refuse(o.place("timeFormat"), "bad time format \"" + format + "\" (12h or 24h)");
    sc->format12Hours = format == "12h";
    const std::string start = o.string("start", "now");
    // The start fields keep their defaults here; zone, daylight saving and format have already
    // been stored.
    if (start == "now") return;
    int64_t seconds = 0;
    bool isUtc = false;
    if (!parseTimestamp(start, &seconds, &isUtc))
        refuse(o.place("start"), "bad start time \"" + start +
                                     "\" (expected \"now\", YYYY-MM-DDTHH:MM:SS for the set's local time, "
                                     "or with Z for UTC; years 1970 to 2037)");
    sc->startIsNow = false;
    // Local time is ahead of UTC by the zone and, with daylight saving, by one hour more: 12:00:00
    // at +01:00 with daylight saving is 12 - 1 - 1 = 10:00:00 UTC. A time with "Z" is used as it
    // is.
    sc->startUtc = isUtc ? seconds : seconds - sc->timeZoneSeconds - (sc->daylightSaving ? 3600 : 0);
}

// Sets up the list of sources first and then checks the selected one against it, so the selected
// source is in the list whenever this returns after reading an "input" object.
void readInput(const Object& top, Scenario* sc) {
    sc->sources = {{kSourceAtv, true}, {kSourceDtv, true}, {kSourceHdmi, true}};
    if (!top.has("input")) return;
    const Object o(top.at("input"), top.place("input"), {"source", "sources"});
    if (o.has("sources")) {
        // A list in the file replaces the three default sources and does not add to them.
        sc->sources.clear();
        const json& arr = o.array("sources");
        if (arr.size() > kMaxSources) refuse(o.place("sources"), "more than 38 sources");
        for (size_t i = 0; i < arr.size(); ++i) {
            const std::string place = child(o.place("sources"), i);
            SourceEntry s;
            // An entry is either a bare name or number, or an object when its signal needs
            // describing: "HDMI" or {"source": "HDMI", "signalStable": false}.
            if (arr[i].is_object()) {
                const Object so(arr[i], place, {"source", "signalStable"});
                so.require("source");
                s.source = sourceValue(so.at("source"), so.place("source"));
                s.signalStable = so.boolean("signalStable", true);
            } else {
                s.source = sourceValue(arr[i], place);
            }
            // Compares values and not spellings, so a source given once by name and once by its
            // number counts as listed twice.
            for (const SourceEntry& other : sc->sources)
                if (other.source == s.source)
                    refuse(place, "input source " + std::to_string(s.source) + " is listed twice");
            sc->sources.push_back(s);
        }
    }
    if (o.has("source")) sc->inputSource = sourceValue(o.at("source"), o.place("source"));
    // The default source is checked too: a list that leaves it out needs a "source" of its own,
    // and without one the refusal points at "/input". An empty list is refused here as well, since
    // nothing can be found in it.
    const bool listed = std::any_of(sc->sources.begin(), sc->sources.end(),
                                    [&](const SourceEntry& s) { return s.source == sc->inputSource; });
    if (!listed)
        refuse(o.has("source") ? o.place("source") : o.place(),
               "input source " + std::to_string(sc->inputSource) + " is not among the sources");
}

// Without "route" all three routes are available and the Scenario's default route stays selected.
void readRoute(const Object& top, Scenario* sc) {
    sc->routes = {kRouteDvbt, kRouteDvbc, kRouteDtmb};
    if (!top.has("route")) return;
    const Object o(top.at("route"), top.place("route"), {"current", "available"});
    if (o.has("available")) {
        sc->routes.clear();
        const json& arr = o.array("available");
        // An empty list has to be refused here, because front() below needs an element.
        if (arr.empty()) refuse(o.place("available"), "at least one route must be available");
        for (size_t i = 0; i < arr.size(); ++i) {
            const int32_t r = routeValue(arr[i], child(o.place("available"), i));
            // Routes are compared by value, so a name and its number count as the same route.
            if (std::find(sc->routes.begin(), sc->routes.end(), r) != sc->routes.end())
                refuse(child(o.place("available"), i), "route " + std::to_string(r) + " is listed twice");
            sc->routes.push_back(r);
        }
    }
    // With no "current" the first available route is taken: "available": ["DVBC", "DTMB"] selects
    // DVBC.
    sc->route = o.has("current") ? routeValue(o.at("current"), o.place("current")) : sc->routes.front();
    if (std::find(sc->routes.begin(), sc->routes.end(), sc->route) == sc->routes.end())
        refuse(o.has("current") ? o.place("current") : o.place(),
               "route " + std::to_string(sc->route) + " is not among the available routes");
}

// Fills the list of services with no delay and no death; readFaults() adds those to the entries
// afterwards. The order of the file is kept, as it is the order of starting.
void readServices(const Object& top, Scenario* sc) {
    const auto& simulated = simulatedServiceNames();
    // Leaving out the key and giving an empty array differ: the first starts all simulated
    // services, the second none.
    if (!top.has("services")) {
        for (const std::string& name : simulated) sc->services.push_back({name, 0, {}});
        return;
    }
    const json& arr = top.array("services");
    for (size_t i = 0; i < arr.size(); ++i) {
        const std::string place = child(top.place("services"), i);
        if (!arr[i].is_string()) refuse(place, std::string("expected a service name, found ") + kindName(arr[i]));
        const std::string name = arr[i].get<std::string>();
        if (std::find(simulated.begin(), simulated.end(), name) == simulated.end()) {
            const auto& known = knownServiceNames();
            if (std::find(known.begin(), known.end(), name) != known.end())
                refuse(place, "service \"" + name + "\" is not simulated in this build");
            refuse(place, "unknown service \"" + name + "\"");
        }
        // Names stay unique, so a fault that names a service has exactly one plan to change.
        if (sc->service(name)) refuse(place, "service \"" + name + "\" is listed twice");
        sc->services.push_back({name, 0, {}});
    }
}

// Finds the plan a fault is to change. The pointer leads into sc->services and holds only while
// that vector is not resized, which readFaults() does not do. A simulated service the scenario
// leaves out is refused, since a fault on it could not strike.
ServicePlan* startedService(Scenario* sc, const Object& o) {
    o.require("service");
    const std::string name = o.string("service", "");
    for (ServicePlan& s : sc->services)
        if (s.name == name) return &s;
    refuse(o.place("service"), "service \"" + name + "\" is not started by this scenario");
}

// Each key falls back to the value already in the plan, so a scenario lists just what differs from
// the defaults.
void readPlayer(const Object& top, Scenario* sc) {
    if (!top.has("player")) return;
    const Object o(top.at("player"), top.place("player"),
                   {"aspectRatio", "videoStandard", "width", "height", "frameRate", "captions", "teletext", "rating",
                    "countryCode", "languageCode", "antennaType", "hbbtv"});
    PlayerPlan& p = sc->player;
    p.aspectRatio = static_cast<int32_t>(o.integer("aspectRatio", 0, 255, p.aspectRatio));
    p.videoStandard = static_cast<int32_t>(o.integer("videoStandard", 0, 255, p.videoStandard));
    p.width = static_cast<int32_t>(o.integer("width", 0, 32767, p.width));
    p.height = static_cast<int32_t>(o.integer("height", 0, 32767, p.height));
    p.frameRate = static_cast<int32_t>(o.integer("frameRate", 0, 240, p.frameRate));
    p.captions = o.boolean("captions", p.captions);
    p.teletext = o.boolean("teletext", p.teletext);
    p.rating = o.string("rating", p.rating);
    p.countryCode = o.string("countryCode", p.countryCode);
    p.languageCode = o.string("languageCode", p.languageCode);
    // Looks at the texts from the file alone: a missing key reads as "" here and passes.
    for (const char* key : {"rating", "countryCode", "languageCode"})
        if (o.string(key, "").size() > kMaxServiceNameBytes) refuse(o.place(key), "longer than 255 bytes");
    p.antennaType = static_cast<int32_t>(o.integer("antennaType", 0, 65535, p.antennaType));
    p.hbbtv = o.boolean("hbbtv", p.hbbtv);
}

// Must run after the programme lists and the services have been read, since faults refer to both
// and change the service plans in place.
void readFaults(const Object& top, Scenario* sc) {
    if (!top.has("faults")) return;
    const json& arr = top.array("faults");
    for (size_t i = 0; i < arr.size(); ++i) {
        const std::string place = child(top.place("faults"), i);
        // The kind is looked at before an Object is made, because the allowed keys depend on it.
        if (!arr[i].is_object() || !arr[i].contains("kind"))
            refuse(place, "a fault is an object with a \"kind\" (serviceDies, slowRegistration, zapNeverShows, "
                          "scanEndEventLost, playerDiesInScan)");
        const json& kindValue = arr[i].at("kind");
        // A kind that is not a string becomes "", matches none of the cases and ends in the
        // refusal of unknown kinds.
        const std::string kind = kindValue.is_string() ? kindValue.get<std::string>() : "";
        if (kind == "serviceDies") {
            const Object o(arr[i], place, {"kind", "service", "atMs", "onCall", "count"});
            ServicePlan* s = startedService(sc, o);
            // A plan holds one death, so a second fault would overwrite the first.
            if (s->death.active()) refuse(place, "service \"" + s->name + "\" already has a death fault");
            // The two tests are equal when both keys are present or both are missing, and each of
            // these is refused; exactly one key must be given.
            if (o.has("atMs") == o.has("onCall"))
                refuse(place, "a serviceDies fault has either \"atMs\" or \"onCall\"");
            if (o.has("atMs")) {
                // Refused instead of ignored, since a time of death has no calls to count.
                if (o.has("count")) refuse(o.place("count"), "\"count\" goes with \"onCall\"");
                s->death.atMs = o.integer("atMs", 0, 86400000, 0);
            } else {
                const std::string op = o.string("onCall", "");
                // The lookup finds an entry because startedService() returned one of the
                // scenario's services, and those come from simulatedServiceNames().
                const auto& ops = operationsByService().at(s->name);
                if (!ops.count(op))
                    refuse(o.place("onCall"), "\"" + op + "\" is not an operation of " + s->name);
                s->death.onCall = op;
                s->death.callCount = static_cast<int32_t>(o.integer("count", 1, 1000000, 1));
            }
        } else if (kind == "slowRegistration") {
            const Object o(arr[i], place, {"kind", "service", "delayMs"});
            ServicePlan* s = startedService(sc, o);
            // Has to be given, since the fallback of 0 would make a fault without effect.
            o.require("delayMs");
            s->registerDelayMs = static_cast<int32_t>(o.integer("delayMs", 0, 600000, 0));
        } else if (kind == "zapNeverShows") {
            const Object o(arr[i], place, {"kind", "list", "number"});
            o.require("list");
            o.require("number");
            const std::string list = o.string("list", "");
            if (list != "atv" && list != "dtv") refuse(o.place("list"), "list is \"atv\" or \"dtv\"");
            const ListKind lk = list == "atv" ? ListKind::Atv : ListKind::Dtv;
            const int32_t number = static_cast<int32_t>(o.integer("number", 0, 9999, 0));
            const auto& programmes = lk == ListKind::Atv ? sc->atv : sc->dtv;
            // "number" is the programme's number, not its place in the list. A number that is in
            // neither place would leave a fault that cannot strike, so it is refused here.
            if (std::none_of(programmes.begin(), programmes.end(),
                             [&](const ProgrammeEntry& p) { return p.number == number; }))
                refuse(o.place("number"), "no " + list + " programme with number " + std::to_string(number));
            // List and number are kept together, because both lists may hold a programme with the
            // same number.
            sc->zapNeverShows.emplace_back(lk, number);
        } else if (kind == "scanEndEventLost") {
            const Object o(arr[i], place, {"kind", "list"});
            o.require("list");
            const std::string list = o.string("list", "");
            if (list != "atv" && list != "dtv") refuse(o.place("list"), "list is \"atv\" or \"dtv\"");
            (list == "atv" ? sc->player.atvScanEndLost : sc->player.dtvScanEndLost) = true;
        } else if (kind == "playerDiesInScan") {
            const Object o(arr[i], place, {"kind", "afterEvents"});
            // Required, so that a missing count is not taken for the 0 that a scenario may also
            // ask for.
            o.require("afterEvents");
            sc->player.diesAfterScanEvents = static_cast<int32_t>(o.integer("afterEvents", 0, 1000, 0));
        } else {
            refuse(child(place, "kind"), "unknown fault kind (serviceDies, slowRegistration, zapNeverShows, "
                                         "scanEndEventLost, playerDiesInScan)");
        }
    }
}

// Position of a byte offset as "line L, column C" (both from 1).
std::string lineAndColumn(const std::string& text, size_t byte) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// JSON allows repeated keys and keeps the last; in a scenario that is a slip,
// so the parser's callback tracks the keys of every open object.
json parseRejectingRepeatedKeys(const std::string& text) {
    // One frame stands for each object or array still open, outermost first, so the labels of all
    // frames together spell the path to the member being parsed.
    struct Frame {
        bool isArray = false;
        size_t nextIndex = 0;
        std::set<std::string> keys;
        std::string label;  // key or index of the member being parsed
    };
    std::vector<Frame> frames;
    // Only the first repeated key is kept; its path is built at once, while the frames around it
    // are still open.
    std::string repeatedPlace, repeatedKey;
    // Array elements come without a key event, so their label is counted here. Inside an object
    // this does nothing, as the key event has already set the label.
    auto elementStarts = [&]() {
        if (!frames.empty() && frames.back().isArray) frames.back().label = std::to_string(frames.back().nextIndex++);
    };
    json::parser_callback_t cb = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start:
                // Has to come before the new frame is added: the index belongs to the enclosing
                // array, which is still the last frame at this point.
                elementStarts();
                frames.emplace_back();
                frames.back().isArray = event == json::parse_event_t::array_start;
                break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                if (!frames.empty()) frames.pop_back();
                break;
            case json::parse_event_t::key: {
                Frame& f = frames.back();
                f.label = parsed.get<std::string>();
                // Each object has its own set, so the same key in two sibling objects is no
                // repetition.
                if (!f.keys.insert(f.label).second && repeatedKey.empty()) {
                    repeatedKey = f.label;
                    // For a second "number" in the first programme of the analogue list, the
                    // labels give "/atv/programmes/0/number".
                    for (const Frame& g : frames) repeatedPlace += "/" + g.label;
                }
                break;
            }
            case json::parse_event_t::value: elementStarts(); break;
        }
        // Returning false would drop the value from the document; the callback only watches.
        return true;
    };
    // The refusal waits for the end of the parse, so a syntax error further on is reported in
    // place of a repeated key.
    json doc = json::parse(text, cb);
    if (!repeatedKey.empty()) refuse(repeatedPlace, "key \"" + repeatedKey + "\" appears twice in one object");
    return doc;
}

// The TV manager's texts: bounded, without NUL (they travel as String8).
std::string tvText(const json& v, const std::string& place) {
    // Also used on keys, which are strings already; there only the length and NUL checks matter.
    if (!v.is_string()) refuse(place, std::string("expected a string, found ") + kindName(v));
    const std::string text = v.get<std::string>();
    if (text.size() > kMaxTvManagerTextBytes)
        refuse(place, std::to_string(text.size()) + " bytes long (at most " + std::to_string(kMaxTvManagerTextBytes) +
                          ")");
    if (text.find('\0') != std::string::npos) refuse(place, "holds a NUL character");
    return text;
}

// Reads an object whose keys are free, which Object cannot check. A missing key gives an empty
// map.
std::map<std::string, std::string> tvTextMap(const Object& o, const char* key) {
    std::map<std::string, std::string> out;
    if (!o.has(key)) return out;
    const json& v = o.at(key);
    if (!v.is_object()) refuse(o.place(key), std::string("expected an object, found ") + kindName(v));
    if (v.size() > kMaxTvManagerEntries)
        refuse(o.place(key), "more than " + std::to_string(kMaxTvManagerEntries) + " entries");
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string place = child(o.place(key), it.key());
        if (it.key().empty()) refuse(place, "an empty name");
        // Called for its checks alone: the name is held to the same limits as the value.
        tvText(it.key(), place);
        out[it.key()] = tvText(it.value(), place);
    }
    return out;
}

// Does the work of Object::integer() for array elements and values under free keys, which have a
// place but no fixed key.
int64_t tvInteger(const json& v, const std::string& place, int64_t lo, int64_t hi) {
    if (!v.is_number_integer()) refuse(place, std::string("expected an integer, found ") + kindName(v));
    const bool huge = v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX);
    const int64_t n = huge ? INT64_MAX : v.get<int64_t>();
    if (huge || n < lo || n > hi)
        refuse(place, (huge ? std::string("a number") : std::to_string(n)) + " is out of range (" + std::to_string(lo) +
                          " to " + std::to_string(hi) + ")");
    return n;
}

// Without the key the plan's default sizes stay. The store's size is read first, because the
// bank's fallback and limit depend on it.
ByteStorePlan readByteStore(const Object& o, const char* key) {
    ByteStorePlan b;
    if (!o.has(key)) return b;
    const Object so(o.at(key), o.place(key), {"bytes", "bankBytes"});
    b.bytes = static_cast<uint32_t>(so.integer("bytes", 1, kMaxFlashBytes, b.bytes));
    // The default bank shrinks to fit a small store: with a store smaller than the default bank,
    // the bank becomes the whole store. So the check below can fail only for a bank size written
    // in the file.
    b.bankBytes = static_cast<uint32_t>(so.integer("bankBytes", 1, kMaxFlashBytes, std::min(b.bankBytes, b.bytes)));
    if (b.bankBytes > b.bytes)
        refuse(so.place("bankBytes"), "a bank of " + std::to_string(b.bankBytes) + " bytes does not fit in " +
                                          std::to_string(b.bytes));
    return b;
}

// Recorded commands whose answer a scenario may give: true or false, or an
// integer.
const std::map<std::string, bool>& answerIsBool() {
    using C = android::ITvManagerCodes;
    // Built once from the codes, with the names C::operation() gives them. The value tells
    // readTvManager() what kind of answer to expect: true for a boolean, false for an integer.
    static const std::map<std::string, bool> ops = [] {
        const std::pair<C::Code, bool> answered[] = {
            {C::TVMANAGER_IS_USBUPGRADE_FILE_VALID, true}, {C::TVMANAGER_RESET_FOR_PRAMO_UPGRADE, true},
            {C::TVMANAGER_RESET_FOR_NAND_UPGRADE, true},   {C::TVMANAGER_RESET_FOR_NETWORK_UPGRADE, true},
            {C::TVMANAGER_RESET_FOR_FACTORY_DEFAULT, true}, {C::TVMANAGER_RESET_FOR_USB_UPDATE, true},
            {C::TVMANAGER_SEND_STR_COMMAND, true},         {C::TVMANAGER_EXECUTESHELLCMD, false},
            {C::TVMANAGER_STARTORCAFMUPGRADE, false}};
        std::map<std::string, bool> byName;
        for (const auto& [code, isBool] : answered) byName[C::operation(code)] = isBool;
        return byName;
    }();
    return ops;
}

// Keys left out keep the plan's defaults or get the fallback given here. Two pairs depend on
// order: the number of gamma tables limits the current one, and the list of languages limits the
// language index.
void readTvManager(const Object& top, Scenario* sc) {
    TvManagerPlan& t = sc->tvManager;
    if (!top.has("tvManager")) return;
    const Object o(top.at("tvManager"), top.place("tvManager"),
                   {"boardName", "panelName", "softwareVersion", "tvInfo", "gammaTables", "languages", "language",
                    "frcVersion", "modules", "environment", "customerIni", "panelIni", "compilerFlags", "gpio",
                    "flash", "spiFlash", "eeprom", "commonCommands", "answers", "sourceSwitchMs"});
    if (o.has("boardName")) t.boardName = tvText(o.at("boardName"), o.place("boardName"));
    if (o.has("panelName")) t.panelName = tvText(o.at("panelName"), o.place("panelName"));
    if (o.has("softwareVersion")) t.softwareVersion = tvText(o.at("softwareVersion"), o.place("softwareVersion"));
    if (o.has("tvInfo")) {
        const Object ti(o.at("tvInfo"), o.place("tvInfo"),
                        {"tvType", "atvType", "dtvType", "audioType", "stbType", "ipEnable", "routePath"});
        const char* const keys[] = {"tvType", "atvType", "dtvType", "audioType", "stbType", "ipEnable"};
        // The position of a key in this array is its index in t.tvInfo, so "stbType" goes to
        // element 4; reordering the keys would move the values.
        for (int i = 0; i < 6; ++i) t.tvInfo[i] = static_cast<int32_t>(ti.integer(keys[i], INT32_MIN, INT32_MAX, 0));
        if (ti.has("routePath")) {
            const json& arr = ti.array("routePath");
            if (arr.size() != 4) refuse(ti.place("routePath"), "a route path has 4 elements");
            for (size_t i = 0; i < 4; ++i)
                t.routePath[i] = static_cast<int16_t>(tvInteger(arr[i], child(ti.place("routePath"), i), -32768, 32767));
            // Lets a route path written as four zeros be told from one that was not given.
            t.routePathGiven = true;
        }
    }
    if (o.has("gammaTables")) {
        const Object g(o.at("gammaTables"), o.place("gammaTables"), {"total", "current"});
        t.gammaTotal = static_cast<int32_t>(g.integer("total", 1, 255, t.gammaTotal));
        // An index from 0, so its limit follows from the total just read: with "total": 3 it may
        // be 0 to 2.
        t.gammaCurrent = static_cast<int32_t>(g.integer("current", 0, t.gammaTotal - 1, 0));
    }
    if (o.has("languages")) {
        const json& arr = o.array("languages");
        // An empty list is refused because the language index below needs at least one entry to
        // point at.
        if (arr.empty() || arr.size() > kMaxTvManagerEntries)
            refuse(o.place("languages"), "1 to " + std::to_string(kMaxTvManagerEntries) + " languages");
        // The file's languages replace the default ones.
        t.languages.clear();
        for (size_t i = 0; i < arr.size(); ++i) t.languages.push_back(tvText(arr[i], child(o.place("languages"), i)));
    }
    // Checked against the list now in force, the file's or the default: with three languages the
    // index may be 0 to 2.
    t.language = static_cast<int32_t>(o.integer("language", 0, static_cast<int64_t>(t.languages.size()) - 1, 0));
    t.frcVersion = static_cast<int32_t>(o.integer("frcVersion", INT32_MIN, INT32_MAX, 0));
    t.sourceSwitchMs = static_cast<int32_t>(o.integer("sourceSwitchMs", 0, 10000, 0));
    if (o.has("modules")) {
        const json& arr = o.array("modules");
        if (arr.size() > kMaxTvManagerEntries) refuse(o.place("modules"), "more than 256 modules");
        for (size_t i = 0; i < arr.size(); ++i)
            t.modules.push_back(static_cast<int32_t>(tvInteger(arr[i], child(o.place("modules"), i), INT32_MIN, INT32_MAX)));
    }
    t.environment = tvTextMap(o, "environment");
    t.customerIni = tvTextMap(o, "customerIni");
    t.panelIni = tvTextMap(o, "panelIni");
    t.compilerFlags = tvTextMap(o, "compilerFlags");
    if (o.has("gpio")) {
        const json& v = o.at("gpio");
        if (!v.is_object()) refuse(o.place("gpio"), std::string("expected an object, found ") + kindName(v));
        if (v.size() > kMaxTvManagerEntries) refuse(o.place("gpio"), "more than 256 pins");
        // Pins are the keys of a JSON object and so arrive as text, which has to be turned into a
        // number first.
        for (auto it = v.begin(); it != v.end(); ++it) {
            const std::string place = child(o.place("gpio"), it.key());
            char* end = nullptr;
            const long pin = std::strtol(it.key().c_str(), &end, 10);
            // The empty key is tested by itself, because strtol() leaves end on its terminating
            // NUL, as it does after a good number. A number too long for long comes back as its
            // largest or smallest value and fails the range test.
            if (it.key().empty() || *end != '\0' || pin < 0 || pin > 65535)
                refuse(place, "a pin is a number 0 to 65535");
            if (!it.value().is_boolean())
                refuse(place, std::string("expected true or false, found ") + kindName(it.value()));
            t.gpio[static_cast<int32_t>(pin)] = it.value().get<bool>();
        }
    }
    t.flash = readByteStore(o, "flash");
    t.spiFlash = readByteStore(o, "spiFlash");
    if (o.has("eeprom")) {
        const Object e(o.at("eeprom"), o.place("eeprom"), {"bytes"});
        t.eepromBytes = static_cast<uint32_t>(e.integer("bytes", 1, kMaxEepromBytes, t.eepromBytes));
    }
    if (o.has("commonCommands")) {
        const json& v = o.at("commonCommands");
        if (!v.is_object()) refuse(o.place("commonCommands"), std::string("expected an object, found ") + kindName(v));
        if (v.size() > kMaxTvManagerEntries) refuse(o.place("commonCommands"), "more than 256 commands");
        for (auto it = v.begin(); it != v.end(); ++it) {
            const std::string place = child(o.place("commonCommands"), it.key());
            tvText(it.key(), place);
            if (!it.value().is_array()) refuse(place, std::string("expected an array, found ") + kindName(it.value()));
            if (it.value().size() > kMaxCommonCommandValues)
                refuse(place, "more than " + std::to_string(kMaxCommonCommandValues) + " values");
            std::vector<int16_t> values;
            // Each value must fit 16 bits and is refused otherwise, never cut. An empty array is
            // accepted and stored as a command with no values.
            for (size_t i = 0; i < it.value().size(); ++i)
                values.push_back(static_cast<int16_t>(tvInteger(it.value()[i], child(place, i), -32768, 32767)));
            t.commonCommands[it.key()] = std::move(values);
        }
    }
    if (o.has("answers")) {
        const json& v = o.at("answers");
        if (!v.is_object()) refuse(o.place("answers"), std::string("expected an object, found ") + kindName(v));
        for (auto it = v.begin(); it != v.end(); ++it) {
            const std::string place = child(o.place("answers"), it.key());
            // Only the commands in answerIsBool() can be given an answer; for another name the
            // refusal lists those that can.
            auto op = answerIsBool().find(it.key());
            if (op == answerIsBool().end()) {
                std::string list;
                for (const auto& [name, isBool] : answerIsBool()) list += (list.empty() ? "" : ", ") + name;
                refuse(place, "\"" + it.key() + "\" has no answer to give (" + list + ")");
            }
            if (op->second) {
                if (!it.value().is_boolean())
                    refuse(place, std::string("expected true or false, found ") + kindName(it.value()));
                // Both kinds of answer share one map of integers, so true is stored as 1 and false
                // as 0.
                t.answers[it.key()] = it.value().get<bool>() ? 1 : 0;
            } else {
                t.answers[it.key()] = static_cast<int32_t>(tvInteger(it.value(), place, INT32_MIN, INT32_MAX));
            }
        }
    }
}

// Reads the sections in a fixed order, whatever their order in the file. What matters is that
// readFaults() comes after the lists and the services, whose entries it looks up. The first
// refusal leaves by exception, with the earlier sections already stored in sc.
void readScenario(const json& doc, Scenario* sc) {
    const Object top(doc, "",
                     {"title", "clock", "input", "route", "zap", "atv", "dtv", "scans", "services", "faults",
                      "player", "tvManager"});
    sc->title = top.string("title", "");
    readClock(top, sc);
    readInput(top, sc);
    readRoute(top, sc);
    if (top.has("zap")) {
        const Object o(top.at("zap"), top.place("zap"), {"showsAfterMs"});
        // The fallback of 300 serves a "zap" object without the key; with no "zap" at all the
        // Scenario's own default stays.
        sc->zapShowsAfterMs = static_cast<int32_t>(o.integer("showsAfterMs", 0, 60000, 300));
    }
    ListReading atv = readList(top, "atv", ListKind::Atv);
    ListReading dtv = readList(top, "dtv", ListKind::Dtv);
    sc->atv = std::move(atv.programmes);
    sc->currentAtv = atv.current;
    sc->dtv = std::move(dtv.programmes);
    sc->currentDtv = dtv.current;
    if (top.has("scans")) {
        const Object o(top.at("scans"), top.place("scans"), {"atv", "dtv", "networks"});
        sc->atvScan = readScan(o, "atv", ListKind::Atv);
        sc->dtvScan = readScan(o, "dtv", ListKind::Dtv);
        sc->networks = readNetworks(o);
    }
    readServices(top, sc);
    readPlayer(top, sc);
    readFaults(top, sc);
    readTvManager(top, sc);
}

}  // namespace

// Counts scans from 0: the plan itself is scan 0 and then[n - 1] is scan n, the last one repeating
// for good. With two entries in "then", n = 1 gives the first, and n = 2 or 5 the second. The
// reference points into this plan and lives no longer than it.
const ScanRun& ScanPlan::run(int32_t n) const {
    if (n <= 0 || then.empty()) return *this;
    return then[std::min<size_t>(static_cast<size_t>(n), then.size()) - 1];
}

// Returns null for a service the scenario does not start. The pointer leads into the services
// vector and is lost when that is resized.
const ServicePlan* Scenario::service(const std::string& name) const {
    for (const ServicePlan& s : services)
        if (s.name == name) return &s;
    return nullptr;
}

// Starts from a fresh Scenario, so nothing is left over from an earlier use of out. On failure out
// may be partly filled and only the error is meaningful; on success the error is not touched.
bool Scenario::parse(const std::string& text, const std::string& fileName, Scenario* out,
                     std::string* error) {
    *out = Scenario();
    out->file = fileName;
    // The inner handler takes syntax errors, which have a position in the text. A Refusal, also
    // one for a repeated key, passes it and is caught below with its place; other errors of the
    // library have no place and are reported at "/".
    try {
        json doc;
        try {
            doc = parseRejectingRepeatedKeys(text);
        } catch (const json::parse_error& e) {
            // nlohmann's message repeats the position; keep only its reason.
            std::string what = e.what();
            const size_t colon = what.rfind(": ");
            std::string reason = colon == std::string::npos ? what : what.substr(colon + 2);
            *error = fileName + ": " + lineAndColumn(text, e.byte == 0 ? 0 : e.byte - 1) + ": " + reason;
            return false;
        }
        readScenario(doc, out);
    } catch (const Refusal& r) {
        *error = fileName + ": " + r.place + ": " + r.reason;
        return false;
    } catch (const json::exception& e) {
        *error = fileName + ": /: " + e.what();
        return false;
    }
    return true;
}

bool Scenario::load(const std::string& path, Scenario* out, std::string* error) {
    // Binary mode keeps the bytes as they are, so the offsets of syntax errors match the file.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot be read";
        return false;
    }
    // Read at most one byte past the bound, so that a device or an endless
    // file is refused instead of read for ever.
    constexpr size_t kMaxFileBytes = 16 << 20;  // far above any real channel list
    std::string text(kMaxFileBytes + 1, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    // A read that ends early is the normal case, since the buffer is larger than an accepted file;
    // the text is cut to what arrived. An empty file goes on to parse(), which reports it as a
    // syntax error.
    text.resize(static_cast<size_t>(in.gcount()));
    // True only when the extra byte was filled: a file of exactly 16777216 bytes is accepted, one
    // byte more is refused.
    if (text.size() > kMaxFileBytes) {
        *error = path + ": larger than 16 MiB";
        return false;
    }
    // The path doubles as the file name that starts each error message.
    return parse(text, path, out, error);
}

}  // namespace tvsim
