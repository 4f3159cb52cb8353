// Both programme lists of the shared TV state: counts, descriptions, the
// programme on screen, zaps and edits. The active list is the one of the
// last TV source or of the last programme selected.
#pragma once

#include "scenario/Scenario.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tvsim {

struct SharedTv;

struct Programme : ProgrammeEntry {
    ListKind list = ListKind::Atv;
    int32_t position = -1;  // index in its list ("database index")
};

// EN_PROGRAM_COUNT_TYPE
enum CountType { kCountAtvDtv = 0, kCountAtv, kCountDtv, kCountDtvTv, kCountDtvRadio, kCountDtvData };
// EN_PROG_INFO_TYPE
enum InfoType {
    kInfoCurrent = 0, kInfoPrevious, kInfoNext, kInfoDatabaseIndex, kInfoProgramNumber,
    kInfoPreviousByNumber, kInfoNextByNumber, kInfoByChannelTriplet
};
// EN_PROG_LOOP_TYPE
enum LoopType {
    kLoopAll = 0, kLoopAtv, kLoopDtv, kLoopDtvTv, kLoopDtvRadio, kLoopDtvData,
    kLoopAllNoCycle, kLoopAtvNoCycle, kLoopDtvNoCycle
};
// Programme attributes the channel manager can read and set.
enum Attribute { kAttributeDelete = 0, kAttributeLock, kAttributeSkip, kAttributeHide };
// changeToFirstService input types.
enum FirstServiceInput { kFirstServiceAll = 0, kFirstServiceDtv, kFirstServiceAtv };

class ProgrammeLists {
public:
    // Over the state's one shared mapping; scenario outlives it.
    ProgrammeLists(SharedTv* shared, const Scenario& scenario);

    ListKind activeList() const;
    int32_t count(int32_t countType) const;
    bool programmeAt(ListKind list, int32_t position, Programme* out) const;
    bool info(int32_t infoType, int32_t number, int32_t queryIndex, int16_t serviceType, int64_t nowMs,
              Programme* out) const;
    // The programme on screen: the zap target once its zap has shown.
    bool shownProgramme(int64_t nowMs, Programme* out) const;
    bool findByMajorMinor(uint16_t major, uint16_t minor, Programme* out) const;

    bool selectProgramme(int32_t number, int16_t programmeType, int64_t nowMs);
    bool selectByMajorMinor(uint16_t major, uint16_t minor, int64_t nowMs);
    void step(int32_t loopType, bool up, int64_t nowMs);
    void returnToPrevious(int64_t nowMs);
    bool changeToFirstService(int32_t inputType, int32_t serviceType, int64_t nowMs);
    bool changeToFirstOnRf(int32_t rf, int64_t nowMs);

    void moveProgramme(int32_t from, int32_t to);
    void swapProgrammes(int32_t progIdA, int32_t progIdB);
    bool setName(int32_t number, int16_t programmeType, const std::string& name);
    bool setNameByMajorMinor(uint16_t major, uint16_t minor, const std::string& name);
    bool attribute(int32_t attribute, int32_t number, int16_t programmeType) const;
    void setAttribute(int32_t attribute, int32_t number, int16_t programmeType, bool value);
    void setFavorite(int32_t favoriteId, int32_t number, int16_t programmeType, bool value);
    void deleteList(ListKind list);
    bool deleteByRf(int32_t rf);
    // Edits one programme of a list in place; false when there is none of that number.
    bool editProgramme(ListKind list, int32_t number, const std::function<void(ProgrammeEntry&)>& edit);

private:
    SharedTv* mShared;
    const Scenario& mScenario;
};

}  // namespace tvsim
