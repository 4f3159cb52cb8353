// Scenario files: what a good one yields, and the refusal each broken one gets.
#include "scenario/Scenario.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using tvsim::Scenario;

namespace {

// One row of the refusal table. The text is parsed under the file name bad.json, so the expected
// messages start with that name. The two texts are std::string rather than const char* because
// some rows build theirs at run time.
struct BrokenCase {
    const char* what;
    std::string text;
    std::string message;  // the whole refusal, or its start when it ends in "..."
};

// Splices raw JSON between the brackets of the programmes array, so a caller may pass several
// objects separated by commas. The duplicate number row does so, and its second object is then
// reported as /dtv/programmes/1.
std::string dtvWith(const std::string& programme) {
    return R"({"dtv": {"programmes": [)" + programme + "]}}";
}

}  // namespace

TEST(ScenarioRefusal, BrokenFilesNameFilePlaceAndReason) {
    // One byte over the 255 that a name may have, so the row tests the limit itself.
    const std::string tooLong(256, 'x');
    std::string many = R"({"atv": {"programmes": [)";
    // Builds 1001 entries numbered 0 to 1000, one more than a list may hold. The numbers differ
    // and the frequency is in range, so that the length of the list is what gets refused. The
    // first entry gets no comma before it. The std::string around the comma makes the + a string
    // concatenation, as two plain literals cannot be added.
    for (int i = 0; i < 1001; ++i)
        many += std::string(i ? "," : "") + R"({"number": )" + std::to_string(i) +
                R"(, "name": "A", "frequencyKHz": 48250})";
    // Closes the programmes array, the atv object and the whole document, in that order.
    many += "]}}";

    const BrokenCase cases[] = {
        {"syntax error", "{\n  \"title\": \"x\",,\n}", "bad.json: line 2, column 16: syntax error..."},
        {"not an object", "[]", "bad.json: /: expected an object, found an array"},
        {"misspelt key", R"({"programes": []})", "bad.json: /programes: unknown key \"programes\" (allowed: title, ..."},
        {"repeated key", R"({"clock": {"timeZone": "+01:00", "timeZone": "+02:00"}})",
         "bad.json: /clock/timeZone: key \"timeZone\" appears twice in one object"},
        {"missing frequency", dtvWith(R"({"number": 1, "name": "A"})"),
         "bad.json: /dtv/programmes/0: missing required key \"frequencyKHz\""},
        {"number as text", dtvWith(R"({"number": "1", "name": "A", "frequencyKHz": 506000})"),
         "bad.json: /dtv/programmes/0/number: expected an integer, found a string"},
        {"fractional frequency", dtvWith(R"({"number": 1, "name": "A", "frequencyKHz": 506000.5})"),
         "bad.json: /dtv/programmes/0/frequencyKHz: expected an integer, found a fractional number"},
        {"frequency out of range", dtvWith(R"({"number": 1, "name": "A", "frequencyKHz": 10})"),
         "bad.json: /dtv/programmes/0/frequencyKHz: 10 is out of range (40000 to 2200000)"},
        {"negative delay", dtvWith(R"({"number": 1, "name": "A", "frequencyKHz": 506000, "stableAfterMs": -1})"),
         "bad.json: /dtv/programmes/0/stableAfterMs: -1 is out of range (0 to 600000)"},
        {"huge number", dtvWith(R"({"number": 18446744073709551615, "name": "A", "frequencyKHz": 506000})"),
         "bad.json: /dtv/programmes/0/number: out of range (0 to 9999)"},
        {"name too long", dtvWith(R"({"number": 1, "name": ")" + tooLong + R"(", "frequencyKHz": 506000})"),
         "bad.json: /dtv/programmes/0/name: name is 256 bytes long (at most 255)"},
        {"duplicate number",
         dtvWith(R"({"number": 1, "name": "A", "frequencyKHz": 506000}, {"number": 1, "name": "B", "frequencyKHz": 522000})"),
         "bad.json: /dtv/programmes/1/number: programme number 1 is already used at /dtv/programmes/0"},
        {"unknown service type", dtvWith(R"({"number": 1, "name": "A", "frequencyKHz": 506000, "service": "tele"})"),
         "bad.json: /dtv/programmes/0/service: unknown service type \"tele\" (tv, radio, data)"},
        {"analogue with service type",
         R"({"atv": {"programmes": [{"number": 1, "name": "A", "frequencyKHz": 48250, "service": "tv"}]}})",
         "bad.json: /atv/programmes/0/service: an analogue programme has no service type"},
        {"delay without signal",
         dtvWith(R"({"number": 1, "name": "A", "frequencyKHz": 506000, "signalStable": false, "stableAfterMs": 5})"),
         "bad.json: /dtv/programmes/0/stableAfterMs: a programme whose signal never becomes stable has no delay"},
        {"too many programmes", many, "bad.json: /atv/programmes: 1001 programmes (at most 1000 per list)"},
        {"current not in list",
         R"({"dtv": {"current": 9, "programmes": [{"number": 1, "name": "A", "frequencyKHz": 506000}]}})",
         "bad.json: /dtv/current: no programme with number 9 in this list"},
        {"bad time zone", R"({"clock": {"timeZone": "+25:00"}})",
         "bad.json: /clock/timeZone: bad time zone \"+25:00\" (expected +HH:MM or -HH:MM, -12:00 to +14:00)"},
        {"no such day", R"({"clock": {"start": "2026-02-29T10:00:00"}})",
         "bad.json: /clock/start: bad start time \"2026-02-29T10:00:00\" (expected..."},
        {"unknown source", R"({"input": {"source": "SCART"}})",
         "bad.json: /input/source: unknown input source \"SCART\" (names: ATV, DTV, HDMI; or a number 0 to 36)"},
        {"source not offered", R"({"input": {"source": "HDMI", "sources": ["ATV", "DTV"]}})",
         "bad.json: /input/source: input source 23 is not among the sources"},
        {"route not offered", R"({"route": {"current": "DTMB", "available": ["DVBT", "DVBC"]}})",
         "bad.json: /route/current: route 2 is not among the available routes"},
        {"unknown service", R"({"services": ["orvan.Foo"]})", "bad.json: /services/0: unknown service \"orvan.Foo\""},
        // Every middleware service is simulated now; a repeated one is still refused.
        {"service listed twice", R"({"services": ["orvan.TvManager", "orvan.TvManager"]})",
         "bad.json: /services/1: service \"orvan.TvManager\" is listed twice"},
        {"unknown fault", R"({"faults": [{"kind": "meltdown"}]})",
         "bad.json: /faults/0/kind: unknown fault kind (serviceDies, slowRegistration, zapNeverShows, "
         "scanEndEventLost, playerDiesInScan)"},
        {"scan fault on no list", R"({"faults": [{"kind": "scanEndEventLost", "list": "hdmi"}]})",
         "bad.json: /faults/0/list: list is \"atv\" or \"dtv\""},
        {"player setting out of range", R"({"player": {"frameRate": 1000}})",
         "bad.json: /player/frameRate: 1000 is out of range (0 to 240)"},
        {"fault on a service not started",
         R"({"services": ["orvan.channelManager"], "faults": [{"kind": "serviceDies", "service": "orvan.TimerManager", "atMs": 5}]})",
         "bad.json: /faults/0/service: service \"orvan.TimerManager\" is not started by this scenario"},
        {"death both ways",
         R"({"faults": [{"kind": "serviceDies", "service": "orvan.TimerManager", "atMs": 5, "onCall": "getTimeZone"}]})",
         "bad.json: /faults/0: a serviceDies fault has either \"atMs\" or \"onCall\""},
        {"death on an operation of another service",
         R"({"faults": [{"kind": "serviceDies", "service": "orvan.TimerManager", "onCall": "programUp"}]})",
         "bad.json: /faults/0/onCall: \"programUp\" is not an operation of orvan.TimerManager"},
        {"zap fault on a missing programme", R"({"faults": [{"kind": "zapNeverShows", "list": "dtv", "number": 3}]})",
         "bad.json: /faults/0/number: no dtv programme with number 3"},
        {"TV manager pin that is no number", R"({"tvManager": {"gpio": {"x": true}}})",
         "bad.json: /tvManager/gpio/x: a pin is a number 0 to 65535"},
        {"TV manager answer for a command without one", R"({"tvManager": {"answers": {"rebootSystem": 1}}})",
         "bad.json: /tvManager/answers/rebootSystem: \"rebootSystem\" has no answer to give (executeShellCmd, "
         "isUsbUpgradeFileValid, resetForNandUpgrade, resetForNetworkUpgrade, resetForPramoUpgrade, resetForUsbUpgrade, "
         "resetToFactoryDefault, sendStrCommand, startOrcaFirmwareUpgrade)"},
        {"TV manager shell answer as a boolean", R"({"tvManager": {"answers": {"executeShellCmd": true}}})",
         "bad.json: /tvManager/answers/executeShellCmd: expected an integer, found a boolean"},
        {"TV manager bank larger than its flash", R"({"tvManager": {"flash": {"bytes": 1024, "bankBytes": 2048}}})",
         "bad.json: /tvManager/flash/bankBytes: a bank of 2048 bytes does not fit in 1024"},
        {"TV manager EEPROM beyond 16-bit indexes", R"({"tvManager": {"eeprom": {"bytes": 65537}}})",
         "bad.json: /tvManager/eeprom/bytes: 65537 is out of range (1 to 65536)"},
        {"TV manager common command value out of range", R"({"tvManager": {"commonCommands": {"a": [1, 40000]}}})",
         "bad.json: /tvManager/commonCommands/a/1: 40000 is out of range (-32768 to 32767)"},
        {"TV manager name with a NUL", R"({"tvManager": {"boardName": "a\u0000b"}})",
         "bad.json: /tvManager/boardName: holds a NUL character"},
    };
    // The checks in the loop are EXPECT, not ASSERT, so one failing row does not hide the rows
    // after it. Scenario and error are new in each round, so nothing left by an earlier row can
    // satisfy a later one.
    for (const BrokenCase& c : cases) {
        Scenario sc;
        std::string error;
        EXPECT_FALSE(Scenario::parse(c.text, "bad.json", &sc, &error)) << c.what;
        // The test for more than three characters comes first, because size() - 3 is unsigned and
        // would wrap round for a shorter message. It also keeps a bare "..." from counting as a
        // prefix that matches everything.
        const bool prefix = c.message.size() > 3 && c.message.compare(c.message.size() - 3, 3, "...") == 0;
        // Both sides are cut to the length of the message without its dots. If the error is
        // shorter than that, substr returns what there is and the comparison fails as it should.
        // The unbraced if and else around the macros work because gtest writes its macros to be
        // used that way.
        if (prefix)
            EXPECT_EQ(error.substr(0, c.message.size() - 3), c.message.substr(0, c.message.size() - 3)) << c.what;
        else
            EXPECT_EQ(error, c.message) << c.what;
    }
}

// These refusals come from reading the file or from its shape. One Scenario and one error string
// serve all three calls, so the exact comparisons also show that a refusal replaces the text of
// the one before it.
TEST(ScenarioRefusal, UnreadableEndlessOrDeeplyNestedFiles) {
    Scenario sc;
    std::string error;
    // Nothing was parsed here, so the message has the file name and the reason but no place inside
    // the document.
    EXPECT_FALSE(Scenario::load("/nonexistent/tv.json", &sc, &error));
    EXPECT_EQ(error, "/nonexistent/tv.json: cannot be read");
    // This device delivers bytes without end and reports no useful size, so the limit has to be
    // applied while reading. A check of the file size beforehand would let it through and the load
    // would never finish.
    EXPECT_FALSE(Scenario::load("/dev/zero", &sc, &error));
    EXPECT_EQ(error, "/dev/zero: larger than 16 MiB");
    // The brackets balance, so the text is well-formed JSON and the refusal must be about the type
    // of title, not about syntax. A parser that calls itself for each of the 100000 levels could
    // run out of stack before it got to report anything.
    const std::string deep = "{\"title\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_FALSE(Scenario::parse(deep, "deep.json", &sc, &error));
    EXPECT_EQ(error, "deep.json: /title: expected a string, found an array");
}

// Picks up scenarios from the directory itself, so a new .json file there is tested without a
// change here. Subdirectories are not entered, and a missing directory makes the iterator throw,
// which gtest reports as a failure.
TEST(ScenarioLoading, ShippedScenariosLoad) {
    for (const auto& entry : std::filesystem::directory_iterator(TVSIM_SCENARIO_DIR)) {
        if (entry.path().extension() != ".json") continue;
        Scenario sc;
        std::string error;
        EXPECT_TRUE(Scenario::load(entry.path().string(), &sc, &error)) << error;
    }
}

TEST(ScenarioLoading, DefaultScenarioIsAPlausibleSet) {
    Scenario sc;
    std::string error;
    // ASSERT, because the checks below mean nothing on a scenario that was not filled. The
    // directory macro must expand to a string literal, since it is joined to the file name at
    // compile time.
    ASSERT_TRUE(Scenario::load(TVSIM_SCENARIO_DIR "/default.json", &sc, &error)) << error;
    EXPECT_GE(sc.atv.size(), 3u);
    EXPECT_GE(sc.dtv.size(), 3u);
    // Counts over both lists together, adding 1 for a programme without a stable signal and 0
    // otherwise. The default set must have exactly one such programme, whichever list it is in.
    int unstable = 0;
    for (const auto* list : {&sc.atv, &sc.dtv})
        for (const auto& p : *list) unstable += !p.signalStable;
    EXPECT_EQ(unstable, 1);
    // Compared with the list of simulated services instead of a fixed number, so the expectation
    // follows when a service is added.
    EXPECT_EQ(sc.services.size(), tvsim::simulatedServiceNames().size());
}

// The text mixes given and omitted keys on purpose: the checks below cover values carried over,
// names turned into constants, and what the parser fills in where the text says nothing. Removing
// a key from the text may turn a value check into a default check.
TEST(ScenarioLoading, ValuesAndDefaults) {
    const std::string text = R"({
      "clock": {"start": "2026-12-20T21:00:00", "timeZone": "+01:00", "daylightSaving": true, "timeFormat": "12h"},
      "input": {"source": 1, "sources": ["ATV", {"source": "HDMI", "signalStable": false}]},
      "route": {"available": ["DVBC", "DTMB"]},
      "atv": {"programmes": [{"number": 7, "name": "A7", "frequencyKHz": 48250}]},
      "dtv": {"current": 2, "programmes": [
        {"number": 1, "name": "One", "frequencyKHz": 506000, "service": "radio", "scrambled": true},
        {"number": 2, "name": "Two", "frequencyKHz": 522000, "signalStable": false, "majorNum": 65535}]},
      "scans": {"dtv": {"eventIntervalMs": 100, "events": 4, "finds": []}},
      "services": ["orvan.TimerManager"],
      "faults": [{"kind": "serviceDies", "service": "orvan.TimerManager", "onCall": "getClkTime", "count": 3},
                 {"kind": "slowRegistration", "service": "orvan.TimerManager", "delayMs": 1500},
                 {"kind": "zapNeverShows", "list": "dtv", "number": 2}]
    })";
    Scenario sc;
    std::string error;
    ASSERT_TRUE(Scenario::parse(text, "good.json", &sc, &error)) << error;
    // Local 21:00 at UTC+1 with daylight saving is 19:00 UTC.
    EXPECT_FALSE(sc.startIsNow);
    EXPECT_EQ(sc.startUtc, 1797793200);
    // The zone alone, one hour. The extra hour of daylight saving is in startUtc but is not added
    // here.
    EXPECT_EQ(sc.timeZoneSeconds, 3600);
    EXPECT_TRUE(sc.format12Hours);
    // The source is given as the number 1 here, where other scenarios use a name; both forms are
    // accepted.
    EXPECT_EQ(sc.inputSource, tvsim::kSourceAtv);
    // ASSERT guards the index on the next line. The two sources use the two forms of an entry, a
    // plain name and an object, and the object is the one that can switch the signal off.
    ASSERT_EQ(sc.sources.size(), 2u);
    EXPECT_FALSE(sc.sources[1].signalStable);
    EXPECT_EQ(sc.route, tvsim::kRouteDvbc);  // the first available one
    // The text gives no service for this programme, and an analogue one may not have any, so the
    // type follows from the list it is in.
    EXPECT_EQ(sc.atv[0].serviceType, tvsim::kServiceTypeAtv);
    // Not in the text: a programme without stableAfterMs gets 500 ms.
    EXPECT_EQ(sc.atv[0].stableAfterMs, 500);
    EXPECT_EQ(sc.dtv[0].serviceType, tvsim::kServiceTypeDtvRadio);
    EXPECT_TRUE(sc.dtv[0].scrambled);
    // Also a default, as the text gives no serviceId for this programme.
    EXPECT_EQ(sc.dtv[0].serviceId, 1);
    // The largest unsigned 16-bit value must come through as it is and not as -1.
    EXPECT_EQ(sc.dtv[1].majorNum, 65535);
    // The text names the current programme by its number, 2, but the scenario keeps its position
    // in the list, which counts from 0 and is therefore 1.
    EXPECT_EQ(sc.currentDtv, 1);
    // An empty finds list is still a given one. A scan that is told to find nothing must stay
    // distinct from a scan about which the scenario says nothing, as for atv on the next line.
    EXPECT_TRUE(sc.dtvScan.findsGiven);
    EXPECT_FALSE(sc.atvScan.findsGiven);
    ASSERT_EQ(sc.services.size(), 1u);
    // The three faults end up in two places: the death and the late registration are stored with
    // the service they name, the zap fault in a list of the scenario itself.
    EXPECT_EQ(sc.services[0].death.onCall, "getClkTime");
    EXPECT_EQ(sc.services[0].death.callCount, 3);
    EXPECT_EQ(sc.services[0].registerDelayMs, 1500);
    ASSERT_EQ(sc.zapNeverShows.size(), 1u);
    // The programme number as written, not its position, which would be 1.
    EXPECT_EQ(sc.zapNeverShows[0].second, 2);
}

// The format's documentation shows every element; its examples must load.
TEST(ScenarioLoading, DocumentedExamplesLoad) {
    std::ifstream in(TVSIM_DOCS_DIR "/tvsim.md");
    ASSERT_TRUE(in);
    std::string line, block;
    bool inBlock = false;
    int examples = 0;
    while (std::getline(in, line)) {
        // A block opens on a line that is exactly this fence, so code blocks in other languages
        // and indented fences are passed over. The closing fence is looked for only inside an open
        // block, since other blocks end with the same line.
        if (!inBlock && line == "```json") {
            inBlock = true;
            block.clear();
        } else if (inBlock && line == "```") {
            inBlock = false;
            // Parsed at the closing fence, so each example has to be a complete scenario by itself
            // and not an excerpt.
            Scenario sc;
            std::string error;
            EXPECT_TRUE(Scenario::parse(block, "tvsim.md", &sc, &error)) << error;
            ++examples;
        } else if (inBlock) {
            // getline drops the line end. Putting it back keeps the line numbers of a syntax error
            // in step with the example.
            block += line + "\n";
        }
    }
    // Without this the test would pass with nothing checked if the document lost its examples or
    // marked them differently.
    EXPECT_GT(examples, 0);
}
