// A TV behind the facade, in simulated time (SimulatedSuiteClock.h): one
// programme list, zaps that show a while after they are asked for, a signal
// per programme, sources, routes and scans that end (or whose player dies) at
// a moment. Every facade call is recorded. Each service may be missing, dead,
// die at a given call of a command, or answer every question with false (0),
// and a failed call is reported by the facade's own failure line.
#pragma once

#include "AT_ServiceManager.h"
#include "SimulatedSuiteClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Simulates a set by overriding the facade's operations, with its state in public fields that a
// test sets up beforehand. An operation records itself, then goes through reaches(), which counts
// the call and applies the service's fault, and only then reads or changes the state. Zaps and
// scans store simulated moments, and passTime(), run on every wait and after each such request,
// carries out what has fallen due. Scan ends and progress come out through the facade's static
// bIsWaitEvent and uScanEventCount, while takeCalls() hands over the record.
struct FakeProgramme {
    int number;
    int16_t serviceType;  // 0 analogue, 1 TV, 2 radio, 3 data
    const char* name;
    int frequency;
    bool stable = true;
    bool scrambled = false;
    bool zapNeverShows = false;  // a zap to it leaves the one before on screen
};

// Missing and DiesBefore both fail every call and differ only in the reason reported. AnswersFalse
// is no failed call: the service is reached and no failure line is produced.
enum class FakeFault { None, Missing, DiesBefore, DiesDuring, AnswersFalse };

class FakeTv : public AT_ServiceManager {
public:
    using Service = AT_ServiceManager::EN_AT_TV_SERVICE;

    FakeTv() {
        simclock::OnWait([this] { passTime(); });
    }
    // The hook captured this object, so it has to be removed before the object goes away.
    ~FakeTv() override { simclock::OnWait(nullptr); }

    // The state of the set.
    std::vector<FakeProgramme> list;
    // Must be a valid index whenever the list is not empty, because it is used without a range
    // check.
    int current = 0;                        // index of the programme on screen
    // With 0 the new programme is on screen before the zap call returns.
    long long zapShowsAfterUs = 400000;
    // Any value other than -2 is answered as it stands, so -1 can be used as a service's answer.
    int programCount = -2;                  // what getProgramCount answers; -2: the list's size
    int source = EN_AT_INPUT_SOURCE_DTV;
    std::vector<int> refusedSources;        // setInputSource fails for these
    // When false, setInputSource still answers true, so only reading the source back reveals the
    // difference.
    bool sourceReadsBack = true;            // false: the source read back stays the old one
    int route = 0;
    bool countryWorks = true;
    bool scanParamWorks = true;
    bool scanStarts = true;                 // the scan manager takes the start request
    // This and the two times of death below count from the start request and lapse once the scan
    // has ended or been stopped.
    long long scanEndsAfterUs = -1;         // after the start request; -1 never
    long long playerDiesAfterUs = -1;       // after the start request; -1 never
    long long scanManagerDiesAfterUs = -1;  // after the start request; -1 never
    long long scanEventEveryUs = -1;        // progress events while the scan runs; -1 none
    // Cleared when playerDiesAfterUs falls due and read by scanEndLostCause; gone() goes by fault
    // and dead instead.
    bool playerConnected = true;
    int channelNumber = 0;

    // Faults per service; a DiesDuring service dies at its call number
    // dieAtCall[service] (1 = the first) and stays dead.
    FakeFault fault[EN_AT_SERVICE_COUNT] = {};
    // Counts calls to the service across all its operations, not per operation. With 3, the first
    // two calls are answered and the third fails; 0 acts like 1.
    int dieAtCall[EN_AT_SERVICE_COUNT] = {};
    int callsTo[EN_AT_SERVICE_COUNT] = {};
    bool dead[EN_AT_SERVICE_COUNT] = {};

    std::vector<std::string> calls;

    bool setInputSource(EN_AT_INPUT_SOURCE_TYPE s) override {
        rec("setInputSource(" + n(s) + ")");
        if (!reaches(EN_AT_SERVICE_TV_MANAGER, "setInputSource")) return false;
        if (answersFalse(EN_AT_SERVICE_TV_MANAGER)) return false;
        for (int r : refusedSources)
            if (r == s) return false;
        if (sourceReadsBack) source = s;
        return true;
    }
    int getCurrentInputSource() override {
        rec("getCurrentInputSource");
        // A failed call gives -1 while a service answering false gives 0, so a test can tell the
        // two apart.
        if (!reaches(EN_AT_SERVICE_TV_MANAGER, "getCurrentInputSource")) return -1;
        if (answersFalse(EN_AT_SERVICE_TV_MANAGER)) return 0;
        return source;
    }
    int32_t getCurrentDtvRoute() override {
        rec("getCurrentDtvRoute");
        if (!reaches(EN_AT_SERVICE_TV_MANAGER, "getCurrentDtvRoute")) return -1;
        if (answersFalse(EN_AT_SERVICE_TV_MANAGER)) return 0;
        return route;
    }
    bool setCountry(int c) override {
        rec("setCountry(" + n(c) + ")");
        if (!reaches(EN_AT_SERVICE_PLAYER, "setCountry")) return false;
        return countryWorks && !answersFalse(EN_AT_SERVICE_PLAYER);
    }
    bool playCurrentProgram() override {
        rec("playCurrentProgram");
        return reaches(EN_AT_SERVICE_PLAYER, "playCurrentProgram") && !answersFalse(EN_AT_SERVICE_PLAYER);
    }
    bool switchDtvRoute(short int r) override {
        rec("switchDtvRoute(" + n(r) + ")");
        if (!reaches(EN_AT_SERVICE_PLAYER, "switchDtvRoute") || answersFalse(EN_AT_SERVICE_PLAYER)) return false;
        route = r;
        return true;
    }
    bool isSignalStable() override {
        rec("isSignalStable");
        if (!reaches(EN_AT_SERVICE_PLAYER, "isSignalStable") || answersFalse(EN_AT_SERVICE_PLAYER)) return false;
        // A pending zap counts as no signal, so a caller polling after a zap sees false until the
        // new programme is on screen. After a zap to a zapNeverShows programme it stays false
        // until another zap shows.
        return !zapPending() && !list.empty() && list[current].stable;
    }
    bool setATVAutoTuningStart() override { return startScan("setATVAutoTuningStart", "setAutoTuningStart"); }
    void setATVAutoTuningEnd() override {
        rec("setATVAutoTuningEnd");
        // The result is ignored on purpose of the state: the simulated scan stops even if the call
        // fails, though the call is still counted and its failure reported.
        reaches(EN_AT_SERVICE_SCAN_MANAGER, "setAutoTuningEnd");
        mScanStartUs = -1;
    }
    bool setDTVAutoTuningStart() override { return startScan("setDTVAutoTuningStart", "startAutoScan", true); }
    bool setDVBCAutoTuningStart() override { return startScan("setDVBCAutoTuningStart", "startFullScan"); }
    void setDTVAutoTuningEnd() override {
        rec("setDTVAutoTuningEnd");
        reaches(EN_AT_SERVICE_SCAN_MANAGER, "stopScan");
        mScanStartUs = -1;
    }
    bool setScanParam(int16_t rate, int32_t constellation, int32_t nit, int32_t end, int16_t network,
                      bool persist) override {
        rec("setScanParam(" + n(rate) + "," + n(constellation) + "," + n(nit) + "," + n(end) + "," + n(network) +
            "," + n(persist) + ")");
        if (!reaches(EN_AT_SERVICE_SCAN_MANAGER, "setScanParam")) return false;
        return scanParamWorks && !answersFalse(EN_AT_SERVICE_SCAN_MANAGER);
    }
    bool changeToFirstService(int input, int type) override {
        rec("changeToFirstService(" + n(input) + "," + n(type) + ")");
        return reaches(EN_AT_SERVICE_CHANNEL_MANAGER, "changeToFirstService") &&
               !answersFalse(EN_AT_SERVICE_CHANNEL_MANAGER);
    }
    int getProgramCount(int type) override {
        rec("getProgramCount(" + n(type) + ")");
        if (!reaches(EN_AT_SERVICE_CHANNEL_MANAGER, "getProgramCount")) return 0;
        if (answersFalse(EN_AT_SERVICE_CHANNEL_MANAGER)) return 0;
        return programCount == -2 ? static_cast<int>(list.size()) : programCount;
    }
    void getProgramInfo(ProgramInfoQueryCriteria query, int infoType, ProgramInfo* out) override {
        // During a pending zap this still gives the old programme, since current changes only in
        // passTime(). If the call fails, the caller's record is left as it was.
        if (infoType == E_INFO_CURRENT) {
            rec("getProgramInfo(current)");
            if (!reaches(EN_AT_SERVICE_CHANNEL_MANAGER, "getProgramInfo")) return;
            if (answersFalse(EN_AT_SERVICE_CHANNEL_MANAGER)) *out = ProgramInfo();
            else if (!list.empty()) fill(list[current], out);
            return;
        }
        rec("getProgramInfo(" + n(infoType) + "," + n(query.queryIndex) + ")");
        if (!reaches(EN_AT_SERVICE_CHANNEL_MANAGER, "getProgramInfo")) return;
        // What a service that finds nothing answers: a record of zeros.
        if (query.queryIndex < 0 || query.queryIndex >= static_cast<int>(list.size())) {
            *out = ProgramInfo();
            return;
        }
        fill(list[query.queryIndex], out);
    }
    void programSel(int number, int type) override {
        rec("programSel(" + n(number) + "," + n(type) + ")");
        if (!reaches(EN_AT_SERVICE_CHANNEL_MANAGER, "selectProgram")) return;
        // The lookup is by number alone, and an unknown number starts no zap. If a number occurs
        // twice, the later entry replaces the earlier as target.
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].number == number) zapTo(static_cast<int>(i));
    }
    void selectProgram(int number, int type, int id) override {
        rec("selectProgram(" + n(number) + "," + n(type) + "," + n(id) + ")");
        // Recorded and counted, but no zap follows; those come from programSel, programUp and
        // programDown.
        reaches(EN_AT_SERVICE_CHANNEL_MANAGER, "selectProgram");
    }
    void programDown(int loop) override {
        rec("programDown(" + n(loop) + ")");
        if (!reaches(EN_AT_SERVICE_CHANNEL_MANAGER, "programDown")) return;
        // Adding the size first keeps the index from going negative: with three programmes and
        // current 0, (0 + 3 - 1) % 3 gives 2. The step starts from the programme on screen, so a
        // second call during a pending zap aims at the same one.
        if (!list.empty()) zapTo((current + static_cast<int>(list.size()) - 1) % static_cast<int>(list.size()));
    }
    void programUp(int loop) override {
        rec("programUp(" + n(loop) + ")");
        if (!reaches(EN_AT_SERVICE_CHANNEL_MANAGER, "programUp")) return;
        if (!list.empty()) zapTo((current + 1) % static_cast<int>(list.size()));
    }
    int getCurrChannelNumber() override {
        rec("getCurrChannelNumber");
        if (!reaches(EN_AT_SERVICE_CHANNEL_MANAGER, "getCurrChannelNumber")) return 0;
        return answersFalse(EN_AT_SERVICE_CHANNEL_MANAGER) ? 0 : channelNumber;
    }
    const char* scanEndLostCause() override {
        // Neither recorded nor passed through reaches(), so polling it adds nothing to takeCalls()
        // and cannot trigger a DiesDuring fault. The player is looked at first and names the cause
        // if both services are gone.
        if (!playerConnected || gone(EN_AT_SERVICE_PLAYER)) return "the player service is gone";
        if (gone(EN_AT_SERVICE_SCAN_MANAGER)) return "the scan manager service is gone";
        return nullptr;
    }

    // The calls since the last look, joined by blanks.
    std::string takeCalls() {
        std::string all;
        for (const std::string& c : calls) all += (all.empty() ? "" : " ") + c;
        calls.clear();
        return all;
    }

private:
    static std::string n(long v) { return std::to_string(v); }
    void rec(const std::string& call) { calls.push_back(call); }

    // Begins with a fresh ProgramInfo, so nothing from the caller's earlier record survives in
    // fields the list does not describe.
    static void fill(const FakeProgramme& p, ProgramInfo* out) {
        *out = ProgramInfo();
        out->number = p.number;
        out->serviceType = p.serviceType;
        out->serviceName = android::String8(p.name);
        out->frequency = p.frequency;
        out->isScramble = p.scrambled;
    }

    // There is one pending zap at most: a new request replaces the target and restarts the delay.
    // The closing passTime() makes a delay of 0 take effect at once.
    void zapTo(int index) {
        mZapTarget = index;
        mZapAt = simclock::NowUs() + zapShowsAfterUs;
        passTime();
    }
    bool zapPending() const { return mZapTarget >= 0; }

    // Takes two names because the record uses the facade's, such as setATVAutoTuningStart, and the
    // failure line the service's, such as setAutoTuningStart. With noAnswer, reaching the service
    // is enough for true, whatever scanStarts or AnswersFalse say.
    bool startScan(const char* name, const char* call, bool noAnswer = false) {
        rec(name);
        if (!reaches(EN_AT_SERVICE_SCAN_MANAGER, call)) return false;
        if (!noAnswer && (!scanStarts || answersFalse(EN_AT_SERVICE_SCAN_MANAGER))) return false;
        mScanStartUs = simclock::NowUs();
        // Progress events are timed from the start request, so with an interval of 2 s the first
        // is due 2 s after it.
        mLastEventUs = mScanStartUs;
        passTime();
        return true;
    }

    bool gone(Service s) const {
        return fault[s] == FakeFault::Missing || fault[s] == FakeFault::DiesBefore || dead[s];
    }
    bool answersFalse(Service s) const { return fault[s] == FakeFault::AnswersFalse; }
    // Whether a call reaches the service; otherwise the facade's failure line.
    bool reaches(Service s, const char* call) {
        beginCall();
        ++callsTo[s];
        // The count is raised before the comparison, so dieAtCall names the very call that fails.
        // The dead mark is never cleared here, which keeps later calls failing too.
        if (fault[s] == FakeFault::DiesDuring && callsTo[s] >= dieAtCall[s]) dead[s] = true;
        if (!gone(s)) return true;
        failCall(s, call, fault[s] == FakeFault::Missing ? "not connected" : "the service is gone");
        return false;
    }

    void passTime() {
        const long long now = simclock::NowUs();
        // A day of simulated waiting: the operation would wait for ever.
        if (now > 86400000000ll + 1000250000ll && AT_ServiceManager::bIsWaitEvent) {
            ADD_FAILURE() << "still waiting after a simulated day";
            // Releases the waiting operation, so the test ends with a failure instead of hanging.
            AT_ServiceManager::bIsWaitEvent = false;
        }
        if (zapPending() && now >= mZapAt && !list[mZapTarget].zapNeverShows) {
            current = mZapTarget;
            mZapTarget = -1;
        }
        // Checked ahead of the deaths and the events: a single wait that jumps past several
        // moments ends the scan first, and with mScanStartUs at -1 the rest no longer applies.
        if (mScanStartUs >= 0 && scanEndsAfterUs >= 0 && now >= mScanStartUs + scanEndsAfterUs) {
            AT_ServiceManager::bIsWaitEvent = false;
            mScanStartUs = -1;
        }
        if (mScanStartUs >= 0 && playerDiesAfterUs >= 0 && now >= mScanStartUs + playerDiesAfterUs) {
            playerConnected = false;
        }
        if (mScanStartUs >= 0 && scanManagerDiesAfterUs >= 0 && now >= mScanStartUs + scanManagerDiesAfterUs) {
            dead[EN_AT_SERVICE_SCAN_MANAGER] = true;
        }
        if (mScanStartUs >= 0 && scanEventEveryUs > 0) {
            // Catches up on every event a long wait skipped. Advancing by the interval rather than
            // to now keeps the remainder: after 5 s at an interval of 2 s, two events are counted
            // and the next is due at 6 s. The test for an interval above 0 keeps this loop from
            // running for ever.
            while (now >= mLastEventUs + scanEventEveryUs) {
                mLastEventUs += scanEventEveryUs;
                ++AT_ServiceManager::uScanEventCount;
            }
        }
    }

    // -1 means no zap is pending, as 0 is a valid index.
    int mZapTarget = -1;
    long long mZapAt = 0;
    // -1 means no scan is running, which switches off all the scan checks in passTime().
    long long mScanStartUs = -1;
    long long mLastEventUs = 0;
};
