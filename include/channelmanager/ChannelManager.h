// ChannelManager: the client of the channel manager service ("orvan.channelManager").
#pragma once

#include <binder/IBinder.h>
#include <utils/Mutex.h>
#include <utils/String8.h>

#include "channelmanager/ChannelManagerListener.h"
#include "channelmanager/ChannelManagerTypeDefine.h"
#include "channelmanager/IChannelManager.h"
#include "channelmanager/IChannelManagerClient.h"
#include "channelmanager/IChannelManagerService.h"
#include "serviceclient/ServiceClient.h"

namespace android {

class ChannelManager : public BnChannelManagerClient, public IBinder::DeathRecipient {
public:
    ChannelManager();
    ~ChannelManager() override;

    // Events of the service, then the death of its operations object.
    void PostEvent_Template(int32_t nEvt, int32_t ext1, int32_t ext2) override;
    virtual void PostEvent_JqServiceDeadth(int32_t nEvt, int32_t ext1, int32_t ext2);
    void binderDied(const wp<IBinder>& who) override;

    static const sp<IChannelManagerService>& getChannelManagerService();
    static sp<ChannelManager> connect();
    void disconnect();
    status_t setListener(const sp<ChannelManagerListener>& listener);

    // Channel operations. Not connected, each sends nothing and does what its
    // comment says; output arguments are then left as they were.
    void addProgramToFavorite(int32_t favoriteId, int32_t programNo, int16_t programType, int32_t programId);
    bool changeToFirstService(int32_t enInputType, int32_t enServiceType);            // false
    bool genMixProgList(bool backup);                                                   // false
    void deleteProgramFromFavorite(int32_t favoriteId, int32_t programNo, int16_t programType, int32_t programId);
    int32_t getCurrChannelNumber();                                                     // 0
    bool getProgramAttribute(int32_t enProgramAttribute, int32_t programNo, int8_t programType,
                             int16_t programId);                                        // false
    int32_t getProgramCount(int32_t programCountType);                                  // 0
    void getProgramInfo(ProgramInfoQueryCriteria& ProgInfoQuery, int32_t programInfoType,
                        ProgramInfo* pResult);                                          // prints
    void getProgramName(int32_t u32ProgNumber, int16_t ProgType, int16_t ProgID, String8& sProgName);
    void moveProgram(int32_t progSourcePosition, int32_t progTargetPosition);
    void programDown(int32_t progLoopType);
    void programUp(int32_t progLoopType);
    void returnToPreviousProgram();
    void selectProgram(int32_t u32ProgNumber, int8_t u8ProgType, int16_t u16ProgID);
    void setProgramAttribute(int32_t enProgramAttribute, int32_t programNo, int16_t programType,
                             int32_t programId, bool attributeValue);
    void setProgramName(int32_t programNum, int16_t programType, int32_t programId, String8 porgramName);
    void switchPrograms(int32_t srcProgramId, int32_t destProgramId);
    int32_t getNvodReferenceServicesCount();                 // prints "Not Implement"; 0
    void getNvodReferenceServicesInfo(int32_t maxProgNum, GetServiceInfos& info);  // prints only
    bool UpdateSscPara();                                                               // false
    void setDebugMode(bool mode);
    bool selectProgram(uint16_t u16MajorNumber, uint16_t u16MinorNumber);              // prints; false
    void setProgramName(uint16_t u16MajorNumber, uint16_t u16MinorNumber, String8 porgramName);  // prints
    void getProgramInfo(int32_t queryIndex, ProgramInfo* pResult);                      // prints
    void getCurrentProgramInfo(ProgramInfo* pResult);                                   // prints
    bool changeDtvToManualFirstService(int32_t u16RfCh);                                // prints; false
    bool deleteAllMainList();                                                           // prints; false
    bool deleteDtvMainList();                                                           // prints; false
    bool deleteAtvMainList();                                                           // prints; false
    bool deleteChannelInformationByRf(int16_t u8RfCh);                                  // prints; false
    void getCurrentChannelInformation(ChannelInfo* pResult);                            // prints
    bool changeProgramList();                                                           // prints; false
    status_t getProgramInfoById(const Parcel& request, Parcel* reply);                  // prints; -1

private:
    // Watches the service object; its death drops the cached proxy.
    class DeathNotifier : public IBinder::DeathRecipient {
    public:
        ~DeathNotifier() override;
        void binderDied(const wp<IBinder>& who) override;
    };

    // Class-wide, and never destroyed: a binder thread may still deliver a
    // death notice while the process exits.
    static Mutex& mLock;
    static sp<IChannelManagerService>& mChannelManagerService;
    static sp<DeathNotifier>& mDeathNotifier;

    serviceclient::OpsSlot<IChannelManager> mChannelManager;
    sp<ChannelManagerListener> mListener;
};

}  // namespace android
