// Channel manager operations mapped onto the shared TV state.
#include "ChannelManagerSim.h"

#include "services/Simulated.h"

#include <channelmanager/IChannelManager.h>
#include <channelmanager/ChannelManagerWire.h>
#include <channelmanager/IChannelManagerClient.h>

using namespace android;

namespace tvsim {

namespace {

// What the wire carries of one programme.
void fill(const Programme& p, ProgramInfo* out) {
    // Each field is set from the programme, or to a constant where the programme has nothing to
    // give, so the result does not depend on what the caller's structure held before.
    out->antennaType = p.antennaType;
    out->favorite = p.favorite;
    out->frequency = p.frequencyKHz;
    out->isDelete = false;  // deleted programmes leave the list
    out->isHide = p.hidden;
    out->isLock = p.locked;
    out->isScramble = p.scrambled;
    out->isSkip = p.skipped;
    // This is the opposite of isHide, so the two flags must change together: a hidden programme
    // goes out as isHide true and isVisible false.
    out->isVisible = !p.hidden;
    out->number = p.number;
    out->majorNum = p.majorNum;
    out->minorNum = p.minorNum;
    out->progId = p.progId;
    // The programme's place in its list goes out as queryIndex, the same field that a query
    // carries into getProgramInfo.
    out->queryIndex = p.position;
    out->serviceId = p.serviceId;
    out->serviceType = p.serviceType;
    out->screenMuteStatus = 0;
    // The length is passed along with the characters, so the copy does not rely on a terminator.
    out->serviceName = String8(p.name.c_str(), p.name.size());
    out->transportStreamId = p.transportStreamId;
}

// One client's operations object.
class ChannelManagerSession : public Simulated<NullChannelManager> {
public:
    // mLists refers into the TvState that the service was built with, so the sessions of all
    // clients edit the same lists and one client's change shows up in another's next query. The
    // TvState must outlive every session.
    ChannelManagerSession(const sp<ChannelManagerSim>& service, const sp<IChannelManagerClient>& client)
        : mService(service), mLists(service->state().programmeLists()), mClient(client) {}

    // Only the callback leaves the list. The session object still answers calls afterwards, and a
    // second disconnect finds nothing to remove.
    void disconnect() override {
        mService->clients().remove(mClient);
    }

    // The list is changed before listChanged runs, because listChanged reads the new count for its
    // event. The event goes out whatever setFavorite did, since its result is not looked at.
    void addProgramToFavorite(int32_t favoriteId, int32_t programNo, int16_t programType, int32_t) override {
        mLists.setFavorite(favoriteId, programNo, programType, true);
        mService->listChanged(listFor(programType));
    }

    bool changeToFirstService(int32_t enInputType, int32_t enServiceType) override {
        return mLists.changeToFirstService(enInputType, enServiceType, TvState::monotonicMs());
    }

    bool genMixProgList(bool) override {
        return true;  // one list per kind here: nothing to mix
    }

    void deleteProgramFromFavorite(int32_t favoriteId, int32_t programNo, int16_t programType, int32_t) override {
        mLists.setFavorite(favoriteId, programNo, programType, false);
        mService->listChanged(listFor(programType));
    }

    // 0 stands for "no programme on screen", so a caller cannot tell it from a programme numbered
    // 0.
    int32_t getCurrChannelNumber() override {
        Programme p;
        return mLists.shownProgramme(TvState::monotonicMs(), &p) ? p.number : 0;
    }

    bool getProgramAttribute(int32_t enProgramAttribute, int32_t programNo, int8_t programType, int16_t) override {
        return mLists.attribute(enProgramAttribute, programNo, programType);
    }

    int32_t getProgramCount(int32_t programCountType) override {
        return mLists.count(programCountType);
    }

    void getProgramInfo(ProgramInfoQueryCriteria& query, int32_t programInfoType, ProgramInfo* pResult) override {
        Programme p;
        // The programme is looked up into a local copy first, so pResult keeps the caller's
        // contents when nothing matches; the caller gets no other sign of a miss.
        if (mLists.info(programInfoType, query.number, query.queryIndex, query.serviceType, TvState::monotonicMs(), &p))
            fill(p, pResult);
    }

    void getProgramName(int32_t u32ProgNumber, int16_t ProgType, int16_t, String8& sProgName) override {
        Programme p;
        // An unknown number leaves sProgName as it was passed in.
        if (mLists.info(kInfoProgramNumber, u32ProgNumber, 0, ProgType, 0, &p))
            sProgName = String8(p.name.c_str(), p.name.size());
    }

    void moveProgram(int32_t progSourcePosition, int32_t progTargetPosition) override {
        mLists.moveProgramme(progSourcePosition, progTargetPosition);
        // Positions carry no service type, so listFor cannot be used here; the active list is the
        // one reported as changed.
        mService->listChanged(mLists.activeList());
    }

    void programDown(int32_t progLoopType) override {
        // The flag is the direction: false steps down, true in programUp steps up.
        mLists.step(progLoopType, false, TvState::monotonicMs());
    }

    void programUp(int32_t progLoopType) override {
        mLists.step(progLoopType, true, TvState::monotonicMs());
    }

    void returnToPreviousProgram() override {
        mLists.returnToPrevious(TvState::monotonicMs());
    }

    void selectProgram(int32_t u32ProgNumber, int8_t u8ProgType, int16_t) override {
        mLists.selectProgramme(u32ProgNumber, u8ProgType, TvState::monotonicMs());
    }

    void setProgramAttribute(int32_t enProgramAttribute, int32_t programNo, int16_t programType, int32_t,
                             bool attributeValue) override {
        mLists.setAttribute(enProgramAttribute, programNo, programType, attributeValue);
        mService->listChanged(listFor(programType));
    }

    void setProgramName(int32_t programNum, int16_t programType, int32_t, String8 porgramName) override {
        // Clients hear of a rename only when setName reports success; a refused one stays silent.
        // The name is copied by its length into a std::string.
        if (mLists.setName(programNum, programType, std::string(porgramName.string(), porgramName.length())))
            mService->listChanged(listFor(programType));
    }

    void switchPrograms(int32_t srcProgramId, int32_t destProgramId) override {
        mLists.swapProgrammes(srcProgramId, destProgramId);
        // The two ids come without a service type, so the event names the active list, as in
        // moveProgram.
        mService->listChanged(mLists.activeList());
    }

    int32_t getNvodReferenceServicesCount() override {
        return 0;  // no NVOD services in a simulated set
    }


    bool UpdateSscPara() override { return true; }


    bool selectProgram(uint16_t u16MajorNumber, uint16_t u16MinorNumber) override {
        return mLists.selectByMajorMinor(u16MajorNumber, u16MinorNumber, TvState::monotonicMs());
    }

    void setProgramName(uint16_t u16MajorNumber, uint16_t u16MinorNumber, String8 porgramName) override {
        // Major and minor numbers are treated as digital here, so a successful rename always
        // reports the digital list.
        if (mLists.setNameByMajorMinor(u16MajorNumber, u16MinorNumber,
                                       std::string(porgramName.string(), porgramName.length())))
            mService->listChanged(ListKind::Dtv);
    }

    void getProgramInfo(int32_t queryIndex, ProgramInfo* pResult) override {
        Programme p;
        // The index is the only key used in this lookup; number, type and time are passed as 0.
        // Without a match pResult is not written.
        if (mLists.info(kInfoDatabaseIndex, 0, queryIndex, 0, 0, &p)) fill(p, pResult);
    }

    void getCurrentProgramInfo(ProgramInfo* pResult) override {
        Programme p;
        if (mLists.shownProgramme(TvState::monotonicMs(), &p)) fill(p, pResult);
    }

    bool changeDtvToManualFirstService(int32_t u16RfCh) override {
        return mLists.changeToFirstOnRf(u16RfCh, TvState::monotonicMs());
    }

    bool deleteAllMainList() override {
        // Both lists are emptied before the first event is posted, so a client that reacts to the
        // analogue event by querying the digital list does not find the old entries. Two events
        // are needed because one names a single list.
        mLists.deleteList(ListKind::Atv);
        mLists.deleteList(ListKind::Dtv);
        mService->listChanged(ListKind::Atv);
        mService->listChanged(ListKind::Dtv);
        return true;
    }

    bool deleteDtvMainList() override {
        mLists.deleteList(ListKind::Dtv);
        mService->listChanged(ListKind::Dtv);
        return true;
    }

    bool deleteAtvMainList() override {
        mLists.deleteList(ListKind::Atv);
        mService->listChanged(ListKind::Atv);
        return true;
    }

    bool deleteChannelInformationByRf(int16_t u8RfCh) override {
        // The result decides both the event and the answer, so a channel without programmes
        // returns false and wakes no client.
        const bool removed = mLists.deleteByRf(u8RfCh);
        if (removed) mService->listChanged(ListKind::Dtv);
        return removed;
    }

    void getCurrentChannelInformation(ChannelInfo* pResult) override {
        Programme p;
        // With nothing on screen the result is left untouched, and this void call has no way to
        // say so.
        if (!mLists.shownProgramme(TvState::monotonicMs(), &p)) return;
        pResult->major_num = p.majorNum;
        pResult->minor_num = p.minorNum;
        pResult->m_u8RFCh = p.rfChannel;
        pResult->m_u32ProgID = p.progId;
        pResult->m_u32ID = p.serviceId;
    }

    bool changeProgramList() override {
        return true;  // a single main list per kind
    }

    // Request below the token: int32 progId. Reply: int32 1 and the programme
    // in the full form when found, int32 0 alone when not.
    status_t getProgramInfoById(const Parcel& request, Parcel* reply) override;

private:
    // Only the analogue type selects the analogue list. Every other value, including one unknown
    // to this code, counts as digital.
    static ListKind listFor(int16_t programType) {
        return programType == kServiceTypeAtv ? ListKind::Atv : ListKind::Dtv;
    }

    sp<ChannelManagerSim> mService;
    ProgrammeLists& mLists;
    sp<IChannelManagerClient> mClient;
};

status_t ChannelManagerSession::getProgramInfoById(const Parcel& request, Parcel* reply) {
    // Reading moves the parcel's position on, so the id is read once, before the loops.
    const int32_t progId = request.readInt32();
    for (ListKind list : {ListKind::Atv, ListKind::Dtv}) {
        Programme p;
        // programmeAt returns false past the end, which ends the walk and also covers an empty
        // list. For an id at position 2 of the digital list, the analogue list is walked to its
        // end, then digital positions 0, 1 and 2 are read. If both lists held the id, the analogue
        // one would win.
        for (int32_t i = 0; mLists.programmeAt(list, i, &p); ++i) {
            if (p.progId != progId) continue;
            ProgramInfo info;
            fill(p, &info);
            // The flag goes first, because the reader needs it to know whether a record follows.
            reply->writeInt32(1);
            writeRecord_ProgramInfo_full(*reply, info);
            return NO_ERROR;
        }
    }
    reply->writeInt32(0);
    return NO_ERROR;
}

}  // namespace

// The client list is held through a strong pointer because it is a reference-counted death
// recipient that hands itself to linkToDeath.
ChannelManagerSim::ChannelManagerSim(TvState& state)
    : mState(state), mClients(new ClientList<IChannelManagerClient>()) {}

sp<IChannelManager> ChannelManagerSim::connect(const sp<IChannelManagerClient>& channelManagerClient) {
    // Admission comes before the session is made, so a refused client gets a null object and
    // leaves nothing behind. A null callback is admitted: its session works but receives no
    // events.
    if (!mClients->admit(kChannelManagerName, channelManagerClient)) return nullptr;
    return new ChannelManagerSession(this, channelManagerClient);
}

void ChannelManagerSim::listChanged(ListKind list) {
    // The count is read once, before posting, so all clients get the same number. With 120 digital
    // programmes they receive event 1 with the values 1 and 120.
    const int32_t count = mState.programmeLists().count(list == ListKind::Atv ? kCountAtv : kCountDtv);
    // Both values are captured by copy, because the function runs later on the clients' threads,
    // when these locals are gone.
    mClients->post([list, count](const sp<IChannelManagerClient>& c) {
        c->PostEvent_Template(kEventProgramListChanged, static_cast<int32_t>(list), count);
    });
}

}  // namespace tvsim
