// ChannelManager: lookup, connect and events by the shared client pattern; each
// channel operation forwards to the service or, not connected, does what the
// system's users know from it.
#include "channelmanager/ChannelManager.h"

#include <binder/IPCThreadState.h>

#include <cstdio>

namespace android {

namespace {
// Gives a process its client side of the channel service. The service proxy, its death notifier
// and the mutex are static and shared by all clients, while each client has its own connection in
// mChannelManager and its own listener. connect looks the service up and makes a client from it;
// after that an operation fetches the connection, tests it for null and forwards the call. Events
// travel the other way, through the PostEvent methods to the listener. Death is handled at two
// levels: DeathNotifier forgets the shared service, and binderDied ends one client's connection.
const serviceclient::ClientNames kNames = {"ChannelManager", "orvan.channelManager"};
}  // namespace

// These three are references to heap objects that are never deleted. No destructor runs for them
// at process exit, so a thread still running then, or a late DeathNotifier destructor, can still
// use the mutex and the service slot.
Mutex& ChannelManager::mLock = *new Mutex();
sp<IChannelManagerService>& ChannelManager::mChannelManagerService = *new sp<IChannelManagerService>();
sp<ChannelManager::DeathNotifier>& ChannelManager::mDeathNotifier = *new sp<ChannelManager::DeathNotifier>();

ChannelManager::ChannelManager() {}

ChannelManager::~ChannelManager() {
    // Send queued reference releases at once rather than with the next call.
    IPCThreadState::self()->flushCommands();
    mListener.clear();
    mChannelManager.take();
}

const sp<IChannelManagerService>& ChannelManager::getChannelManagerService() {
    serviceclient::lookUpService(mLock, mChannelManagerService, mDeathNotifier, kNames);
    // This is a reference to the shared slot itself, so what it holds can change once the service
    // dies. connect keeps an sp of its own instead.
    return mChannelManagerService;
}

sp<ChannelManager> ChannelManager::connect() {
    const sp<IChannelManagerService> service =
        serviceclient::lookUpService(mLock, mChannelManagerService, mDeathNotifier, kNames);
    // The pointer to member tells the shared helper which field of the client holds the
    // connection.
    return serviceclient::connectClient(service, &ChannelManager::mChannelManager);
}

void ChannelManager::disconnect() {
    serviceclient::disconnectClient(mChannelManager, this);
}

status_t ChannelManager::setListener(const sp<ChannelManagerListener>& listener) {
    // mLock is static, so one mutex covers the listeners of all clients in the process. The result
    // is NO_ERROR whatever the listener, null included.
    serviceclient::replaceListener(mLock, mListener, listener);
    return NO_ERROR;
}

void ChannelManager::PostEvent_Template(int32_t nEvt, int32_t ext1, int32_t ext2) {
    // The lambda captures the arguments by reference, so it is valid only while this call runs. It
    // uses the listener it is handed and does not read mListener itself.
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<ChannelManagerListener>& l) {
        l->PostEvent_Template(nEvt, ext1, ext2);
    });
}

void ChannelManager::PostEvent_JqServiceDeadth(int32_t nEvt, int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<ChannelManagerListener>& l) {
        l->PostEvent_JqServiceDeadth(nEvt, ext1, ext2);
    });
}

void ChannelManager::binderDied(const wp<IBinder>& /*who*/) {
    // The connection goes first, then the event. A listener that reacts by calling
    // getCurrChannelNumber on this client therefore gets the unconnected answer, 0, instead of a
    // call to a dead object.
    mChannelManager.take();
    PostEvent_JqServiceDeadth(0, 0, 0);
}

ChannelManager::DeathNotifier::~DeathNotifier() {
    // Passes itself so that the helper knows which recipient to withdraw from the shared service.
    serviceclient::unwatchService(mLock, mChannelManagerService, this);
}

void ChannelManager::DeathNotifier::binderDied(const wp<IBinder>& /*who*/) {
    // Touches only the shared slot; clients that are already connected learn of a death through
    // their own binderDied.
    serviceclient::forgetService(mLock, mChannelManagerService);
}

// ---- channel operations: quiet when not connected

void ChannelManager::addProgramToFavorite(int32_t favoriteId, int32_t programNo, int16_t programType,
                                          int32_t programId) {
    // The local sp keeps the connection object alive for the length of the call, even if another
    // thread disconnects meanwhile. The operations below rely on the same pattern.
    if (const sp<IChannelManager> cm = mChannelManager.get())
        cm->addProgramToFavorite(favoriteId, programNo, programType, programId);
}

bool ChannelManager::changeToFirstService(int32_t enInputType, int32_t enServiceType) {
    const sp<IChannelManager> cm = mChannelManager.get();
    // False means either that the service said so or that there is no connection; the caller
    // cannot tell which from the result.
    return cm != nullptr ? cm->changeToFirstService(enInputType, enServiceType) : false;
}

bool ChannelManager::genMixProgList(bool backup) {
    const sp<IChannelManager> cm = mChannelManager.get();
    return cm != nullptr ? cm->genMixProgList(backup) : false;
}

void ChannelManager::deleteProgramFromFavorite(int32_t favoriteId, int32_t programNo, int16_t programType,
                                               int32_t programId) {
    if (const sp<IChannelManager> cm = mChannelManager.get())
        cm->deleteProgramFromFavorite(favoriteId, programNo, programType, programId);
}

int32_t ChannelManager::getCurrChannelNumber() {
    const sp<IChannelManager> cm = mChannelManager.get();
    // Unconnected reads as channel 0, with no other sign.
    return cm != nullptr ? cm->getCurrChannelNumber() : 0;
}

bool ChannelManager::getProgramAttribute(int32_t enProgramAttribute, int32_t programNo, int8_t programType,
                                         int16_t programId) {
    // The type has 8 bits and the id 16 here, while setProgramAttribute takes 16 and 32. An id
    // must fit in int16_t: 70000 would arrive as 70000 - 65536 = 4464.
    const sp<IChannelManager> cm = mChannelManager.get();
    return cm != nullptr ? cm->getProgramAttribute(enProgramAttribute, programNo, programType, programId)
                         : false;
}

int32_t ChannelManager::getProgramCount(int32_t programCountType) {
    const sp<IChannelManager> cm = mChannelManager.get();
    return cm != nullptr ? cm->getProgramCount(programCountType) : 0;
}

void ChannelManager::getProgramName(int32_t u32ProgNumber, int16_t ProgType, int16_t ProgID,
                                    String8& sProgName) {
    // sProgName is the output and keeps its old contents when not connected, so the caller should
    // set it beforehand.
    if (const sp<IChannelManager> cm = mChannelManager.get())
        cm->getProgramName(u32ProgNumber, ProgType, ProgID, sProgName);
}

void ChannelManager::moveProgram(int32_t progSourcePosition, int32_t progTargetPosition) {
    if (const sp<IChannelManager> cm = mChannelManager.get()) cm->moveProgram(progSourcePosition, progTargetPosition);
}

void ChannelManager::programDown(int32_t progLoopType) {
    if (const sp<IChannelManager> cm = mChannelManager.get()) cm->programDown(progLoopType);
}

void ChannelManager::programUp(int32_t progLoopType) {
    if (const sp<IChannelManager> cm = mChannelManager.get()) cm->programUp(progLoopType);
}

void ChannelManager::returnToPreviousProgram() {
    if (const sp<IChannelManager> cm = mChannelManager.get()) cm->returnToPreviousProgram();
}

void ChannelManager::selectProgram(int32_t u32ProgNumber, int8_t u8ProgType, int16_t u16ProgID) {
    // Names a program by number, type and id; the two-argument overload further down takes a major
    // and a minor number.
    if (const sp<IChannelManager> cm = mChannelManager.get()) cm->selectProgram(u32ProgNumber, u8ProgType, u16ProgID);
}

void ChannelManager::setProgramAttribute(int32_t enProgramAttribute, int32_t programNo, int16_t programType,
                                         int32_t programId, bool attributeValue) {
    if (const sp<IChannelManager> cm = mChannelManager.get())
        cm->setProgramAttribute(enProgramAttribute, programNo, programType, programId, attributeValue);
}

void ChannelManager::setProgramName(int32_t programNum, int16_t programType, int32_t programId,
                                    String8 porgramName) {
    if (const sp<IChannelManager> cm = mChannelManager.get())
        cm->setProgramName(programNum, programType, programId, porgramName);
}

void ChannelManager::switchPrograms(int32_t srcProgramId, int32_t destProgramId) {
    if (const sp<IChannelManager> cm = mChannelManager.get()) cm->switchPrograms(srcProgramId, destProgramId);
}

bool ChannelManager::UpdateSscPara() {
    const sp<IChannelManager> cm = mChannelManager.get();
    return cm != nullptr ? cm->UpdateSscPara() : false;
}

void ChannelManager::setDebugMode(bool mode) {
    if (const sp<IChannelManager> cm = mChannelManager.get()) cm->setDebugMode(mode);
}

// ---- NVOD reference services: announced as not implemented

int32_t ChannelManager::getNvodReferenceServicesCount() {
    // Printed on every call, connected or not; the service is still asked afterwards.
    printf("Not Implement\n");
    const sp<IChannelManager> cm = mChannelManager.get();
    return cm != nullptr ? cm->getNvodReferenceServicesCount() : 0;
}

void ChannelManager::getNvodReferenceServicesInfo(int32_t /*maxProgNum*/, GetServiceInfos& /*info*/) {
    printf("Not Implement\n");
    // The method returns void and leaves info untouched, so the failure is reported through the
    // call status alone.
    serviceclient::noteCallStatus(INVALID_OPERATION);
}

// ---- operations that report a missing connection

void ChannelManager::getProgramInfo(ProgramInfoQueryCriteria& ProgInfoQuery, int32_t programInfoType,
                                    ProgramInfo* pResult) {
    const sp<IChannelManager> cm = mChannelManager.get();
    // pResult is left as it was, and the printed line is the only sign of failure. The other
    // program and channel queries below behave the same way.
    if (cm == nullptr) {
        printf("getProgramInfo Error\n");
        return;
    }
    cm->getProgramInfo(ProgInfoQuery, programInfoType, pResult);
}

void ChannelManager::setProgramName(uint16_t u16MajorNumber, uint16_t u16MinorNumber, String8 porgramName) {
    // Unlike the overload that takes number, type and id, this one prints a message when there is
    // no connection.
    const sp<IChannelManager> cm = mChannelManager.get();
    if (cm == nullptr) {
        printf("get mChannelManager Error\n");
        return;
    }
    cm->setProgramName(u16MajorNumber, u16MinorNumber, porgramName);
}

void ChannelManager::getProgramInfo(int32_t queryIndex, ProgramInfo* pResult) {
    const sp<IChannelManager> cm = mChannelManager.get();
    if (cm == nullptr) {
        printf("get mChannelManager Error\n");
        return;
    }
    cm->getProgramInfo(queryIndex, pResult);
}

void ChannelManager::getCurrentProgramInfo(ProgramInfo* pResult) {
    const sp<IChannelManager> cm = mChannelManager.get();
    if (cm == nullptr) {
        printf("get mChannelManager Error\n");
        return;
    }
    cm->getCurrentProgramInfo(pResult);
}

void ChannelManager::getCurrentChannelInformation(ChannelInfo* pResult) {
    const sp<IChannelManager> cm = mChannelManager.get();
    if (cm == nullptr) {
        printf("get mChannelManager Error\n");
        return;
    }
    cm->getCurrentChannelInformation(pResult);
}

namespace {
// The ATSC list operations that answer false, saying so, when not connected.
template <typename Op>
bool atscOrFalse(const sp<IChannelManager>& cm, Op op) {
    // Callers pass the temporary sp from mChannelManager.get(), which lives until their whole
    // return statement ends. The connection therefore stays alive while op runs, and op may use cm
    // without a null test.
    if (cm == nullptr) {
        printf("get mChannelManager Error\n");
        return false;
    }
    return op(cm);
}
}  // namespace

bool ChannelManager::selectProgram(uint16_t u16MajorNumber, uint16_t u16MinorNumber) {
    // Capturing by reference is fine here because atscOrFalse runs the lambda before it returns.
    return atscOrFalse(mChannelManager.get(), [&](const sp<IChannelManager>& cm) {
        return cm->selectProgram(u16MajorNumber, u16MinorNumber);
    });
}

bool ChannelManager::changeDtvToManualFirstService(int32_t u16RfCh) {
    return atscOrFalse(mChannelManager.get(),
                       [&](const sp<IChannelManager>& cm) { return cm->changeDtvToManualFirstService(u16RfCh); });
}

bool ChannelManager::deleteAllMainList() {
    // False covers both a refusal by the service and a missing connection; only the latter prints
    // the message.
    return atscOrFalse(mChannelManager.get(), [](const sp<IChannelManager>& cm) { return cm->deleteAllMainList(); });
}

bool ChannelManager::deleteDtvMainList() {
    return atscOrFalse(mChannelManager.get(), [](const sp<IChannelManager>& cm) { return cm->deleteDtvMainList(); });
}

bool ChannelManager::deleteAtvMainList() {
    return atscOrFalse(mChannelManager.get(), [](const sp<IChannelManager>& cm) { return cm->deleteAtvMainList(); });
}

bool ChannelManager::deleteChannelInformationByRf(int16_t u8RfCh) {
    return atscOrFalse(mChannelManager.get(),
                       [&](const sp<IChannelManager>& cm) { return cm->deleteChannelInformationByRf(u8RfCh); });
}

bool ChannelManager::changeProgramList() {
    return atscOrFalse(mChannelManager.get(), [](const sp<IChannelManager>& cm) { return cm->changeProgramList(); });
}

status_t ChannelManager::getProgramInfoById(const Parcel& request, Parcel* reply) {
    const sp<IChannelManager> cm = mChannelManager.get();
    if (cm == nullptr) {
        printf("get getProgramInfoById Error\n");
        // reply is not written in this case. The value equals PERMISSION_DENIED, which is -EPERM,
        // so the code alone does not identify a missing connection.
        return -1;
    }
    // Both parcels pass through unread, so their layout is a matter between the caller and the
    // service.
    return cm->getProgramInfoById(request, reply);
}

}  // namespace android
