// A TV behind the facade, in simulated time (SimulatedSuiteClock.h): one
// programme list, zaps that show a while after they are asked for, a signal
// per programme, sources, routes and scans that end (or whose player dies) at
// a moment. Every facade call is recorded.
#pragma once

#include "AT_ServiceManager.h"
#include "SimulatedSuiteClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct FakeProgramme {
    int number;
    int16_t serviceType;  // 0 analogue, 1 TV, 2 radio, 3 data
    const char* name;
    int frequency;
    bool stable = true;
    bool scrambled = false;
    bool zapNeverShows = false;  // a zap to it leaves the one before on screen
};

class FakeTv : public AT_ServiceManager {
public:
    FakeTv() {
        simclock::OnWait([this] { passTime(); });
    }
    ~FakeTv() override { simclock::OnWait(nullptr); }

    // The state of the set.
    std::vector<FakeProgramme> list;
    int current = 0;                        // index of the programme on screen
    long long zapShowsAfterUs = 400000;
    int programCount = -2;                  // what getProgramCount answers; -2: the list's size
    int source = EN_AT_INPUT_SOURCE_DTV;
    std::vector<int> refusedSources;        // setInputSource fails for these
    bool sourceReadsBack = true;            // false: the source read back stays the old one
    int route = 0;
    bool countryWorks = true;
    bool scanParamWorks = true;
    long long scanEndsAfterUs = -1;         // after the start request; -1 never
    long long playerDiesAfterUs = -1;       // after the start request; -1 never
    bool playerConnected = true;
    int channelNumber = 0;

    std::vector<std::string> calls;

    bool setInputSource(EN_AT_INPUT_SOURCE_TYPE s) override {
        rec("setInputSource(" + n(s) + ")");
        for (int r : refusedSources)
            if (r == s) return false;
        if (sourceReadsBack) source = s;
        return true;
    }
    int getCurrentInputSource() override {
        rec("getCurrentInputSource");
        return source;
    }
    int32_t getCurrentDtvRoute() override {
        rec("getCurrentDtvRoute");
        return route;
    }
    bool setCountry(int c) override {
        rec("setCountry(" + n(c) + ")");
        return countryWorks;
    }
    bool playCurrentProgram() override { return rec("playCurrentProgram"), true; }
    bool switchDtvRoute(short int r) override {
        rec("switchDtvRoute(" + n(r) + ")");
        route = r;
        return true;
    }
    bool isSignalStable() override {
        rec("isSignalStable");
        return !zapPending() && !list.empty() && list[current].stable;
    }
    void setATVAutoTuningStart() override { startScan("setATVAutoTuningStart"); }
    void setATVAutoTuningEnd() override { rec("setATVAutoTuningEnd"); }
    void setDTVAutoTuningStart() override { startScan("setDTVAutoTuningStart"); }
    bool setDVBCAutoTuningStart() override { return startScan("setDVBCAutoTuningStart"), true; }
    void setDTVAutoTuningEnd() override { rec("setDTVAutoTuningEnd"); }
    bool setScanParam(int16_t rate, int32_t constellation, int32_t nit, int32_t end, int16_t network,
                      bool persist) override {
        rec("setScanParam(" + n(rate) + "," + n(constellation) + "," + n(nit) + "," + n(end) + "," + n(network) +
            "," + n(persist) + ")");
        return scanParamWorks;
    }
    bool changeToFirstService(int input, int type) override {
        return rec("changeToFirstService(" + n(input) + "," + n(type) + ")"), true;
    }
    int getProgramCount(int type) override {
        rec("getProgramCount(" + n(type) + ")");
        return programCount == -2 ? static_cast<int>(list.size()) : programCount;
    }
    void getProgramInfo(ProgramInfoQueryCriteria query, int infoType, ProgramInfo* out) override {
        if (infoType == E_INFO_CURRENT) {
            rec("getProgramInfo(current)");
            if (!list.empty()) fill(list[current], out);
            return;
        }
        rec("getProgramInfo(" + n(infoType) + "," + n(query.queryIndex) + ")");
        // What a service that finds nothing answers: a record of zeros.
        if (query.queryIndex < 0 || query.queryIndex >= static_cast<int>(list.size())) {
            *out = ProgramInfo();
            return;
        }
        fill(list[query.queryIndex], out);
    }
    void programSel(int number, int type) override {
        rec("programSel(" + n(number) + "," + n(type) + ")");
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].number == number) zapTo(static_cast<int>(i));
    }
    void selectProgram(int number, int type, int id) override {
        rec("selectProgram(" + n(number) + "," + n(type) + "," + n(id) + ")");
    }
    void programDown(int loop) override {
        rec("programDown(" + n(loop) + ")");
        if (!list.empty()) zapTo((current + static_cast<int>(list.size()) - 1) % static_cast<int>(list.size()));
    }
    void programUp(int loop) override {
        rec("programUp(" + n(loop) + ")");
        if (!list.empty()) zapTo((current + 1) % static_cast<int>(list.size()));
    }
    int getCurrChannelNumber() override { return rec("getCurrChannelNumber"), channelNumber; }
    bool canReceiveScanEvents() override { return playerConnected; }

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

    static void fill(const FakeProgramme& p, ProgramInfo* out) {
        *out = ProgramInfo();
        out->number = p.number;
        out->serviceType = p.serviceType;
        out->serviceName = android::String8(p.name);
        out->frequency = p.frequency;
        out->isScramble = p.scrambled;
    }

    void zapTo(int index) {
        mZapTarget = index;
        mZapAt = simclock::NowUs() + zapShowsAfterUs;
        passTime();
    }
    bool zapPending() const { return mZapTarget >= 0; }

    void startScan(const char* name) {
        rec(name);
        mScanStartUs = simclock::NowUs();
        passTime();
    }

    void passTime() {
        const long long now = simclock::NowUs();
        // A day of simulated waiting: the operation would wait for ever.
        if (now > 86400000000ll + 1000250000ll && AT_ServiceManager::bIsWaitEvent) {
            ADD_FAILURE() << "still waiting after a simulated day";
            AT_ServiceManager::bIsWaitEvent = false;
        }
        if (zapPending() && now >= mZapAt && !list[mZapTarget].zapNeverShows) {
            current = mZapTarget;
            mZapTarget = -1;
        }
        if (mScanStartUs >= 0 && scanEndsAfterUs >= 0 && now >= mScanStartUs + scanEndsAfterUs) {
            AT_ServiceManager::bIsWaitEvent = false;
            mScanStartUs = -1;
        }
        if (mScanStartUs >= 0 && playerDiesAfterUs >= 0 && now >= mScanStartUs + playerDiesAfterUs) {
            playerConnected = false;
        }
    }

    int mZapTarget = -1;
    long long mZapAt = 0;
    long long mScanStartUs = -1;
};
