// PlayerImpl: lookup, connect and events by the shared client pattern; each
// player operation forwards to the service, or, not connected, sends nothing
// and answers the value its callers know for it.
#include "playerimpl/PlayerImpl.h"

#include <binder/IPCThreadState.h>

namespace android {

namespace {
// Gives a process its handle on the player service and passes calls one way and events the other.
// The lock, the cached service and its death notifier are shared by the whole class, while each
// client object has its own proxy slot and listener. connect() looks the service up, has it call
// the new object back and fills the slot; until then, and after disconnect() or a death notice,
// operations find the slot empty. Operations copy the proxy out of the slot and transact without a
// lock. Events come in on the PostEvent methods and go to whichever listener setListener() stored
// last.
const serviceclient::ClientNames kNames = {"PlayerImpl", "orvan.PlayerImpl"};
}  // namespace

// One lock for the whole class: it guards the service cache, the notifier and each client's
// listener. A running lookup therefore holds up event delivery and setListener() in every client
// of the process. It is allocated with new and not deleted, so static destruction at process exit
// does not destroy it under a binder thread that still delivers a notice.
Mutex& PlayerImpl::mLock = *new Mutex();
// Null until a lookup succeeds and null again after the service dies. It is read and replaced
// under mLock, and like the lock it outlives static destruction.
sp<IPlayerImplService>& PlayerImpl::mPlayerImplService = *new sp<IPlayerImplService>();
// Created by the first lookup that finds the service, then linked again to each service found
// after a death. Binder keeps only a weak reference to a death recipient, so this strong one is
// what keeps the notices coming.
sp<PlayerImpl::DeathNotifier>& PlayerImpl::mDeathNotifier = *new sp<PlayerImpl::DeathNotifier>();

// Leaves the proxy slot and the listener empty, so a bare object behaves as not connected.
// connectClient() creates the object and fills the slot, which makes connect() the way to get a
// working one.
PlayerImpl::PlayerImpl() {}

// Lets go of what the client holds and nothing more: unlike disconnect(), it sends no goodbye to
// the service. A user who wants the service told calls disconnect() before dropping the last
// reference.
PlayerImpl::~PlayerImpl() {
    // Send queued reference releases at once rather than with the next call.
    IPCThreadState::self()->flushCommands();
    // Releasing the listener may run its destructor here, if this was the last reference to it.
    mListener.clear();
    // take() hands the proxy out and the unused result dies at the end of the statement, so the
    // reference is released after the slot's own lock is free again. On an empty slot this does
    // nothing, and unlike get() it does not note a call outcome.
    mPlayerImpl.take();
}

// Returns a reference to the shared cache itself, not a copy: what it shows turns null when the
// service dies and is filled again by a later lookup. connect() takes the copy that
// lookUpService() returns instead. The result is null when the service could not be found.
const sp<IPlayerImplService>& PlayerImpl::getPlayerImplService() {
    // Can block the caller. With kLookupRetries at 2 there are three requests and a pause after
    // the first and the second, so a missing service costs 2 x 500000 us = 1 s on top of the
    // requests themselves. With a cached service it returns at once.
    serviceclient::lookUpService(mLock, mPlayerImplService, mDeathNotifier, kNames);
    return mPlayerImplService;
}

// Returns null in two cases: the service was not found, or it was found but gave back no
// operations object. Either way the slot is read while empty, so the calling thread's call outcome
// becomes NO_INIT, and the unfinished client is dropped. The new object has no listener yet, so
// events that arrive before setListener() are lost, not queued.
sp<PlayerImpl> PlayerImpl::connect() {
    // A strong reference of its own keeps the service object alive through the connect call, even
    // if DeathNotifier::binderDied() empties the cache in the meantime.
    const sp<IPlayerImplService> service =
        serviceclient::lookUpService(mLock, mPlayerImplService, mDeathNotifier, kNames);
    // The member pointer tells the shared template which slot of the new client to fill. The slot
    // is filled before the death watch is set, so a notice that comes right after the link already
    // finds the proxy to clear.
    return serviceclient::connectClient(service, &PlayerImpl::mPlayerImpl);
}

// Ends this client's connection only: the cached service stays, so a later connect() needs no new
// lookup. The listener stays as well, and an event still under way can reach it after this
// returns; setListener(nullptr) is what stops that. If two threads call this together, one takes
// the proxy and says goodbye, and the other finds null and returns.
void PlayerImpl::disconnect() {
    serviceclient::disconnectClient(mPlayerImpl, this);
}

// A null listener is allowed and turns delivery off, since forwardEvent() skips a null one. An
// event that copied the old listener just before the swap still calls it, so the old listener can
// get a last call after this method has returned. The answer is NO_ERROR in every case.
status_t PlayerImpl::setListener(const sp<PlayerImplListener>& listener) {
    serviceclient::replaceListener(mLock, mListener, listener);
    return NO_ERROR;
}

// Notice that this client's operations object died, delivered on a binder thread. It touches
// neither the cached service nor other clients, which have their own notices. The object does not
// reconnect by itself; the user calls connect() again and gets a new client.
void PlayerImpl::binderDied(const wp<IBinder>& /*who*/) {
    // Cleared before the listener hears of it, so a listener that calls a player operation from
    // its handler gets the not-connected answer at once instead of transacting with a dead object.
    mPlayerImpl.take();
    // Both values are 0, as a death carries no data. This runs the listener's code on the thread
    // that delivered the notice.
    PostEvent_JqServiceDeadth(0, 0);
}

// Takes mLock, which is not recursive, so the last reference to a notifier must not be released by
// a thread that already holds that lock; it would wait for itself. When the cache is empty there
// is nothing to unlink.
PlayerImpl::DeathNotifier::~DeathNotifier() {
    serviceclient::unwatchService(mLock, mPlayerImplService, this);
}

// Notice that the service object itself died; one notifier serves the whole process. Only the
// cache is cleared: mDeathNotifier stays for the next lookup to link again, and connected clients
// learn of their own loss through PlayerImpl::binderDied(). If a lookup is running, this waits
// until it has released mLock.
void PlayerImpl::DeathNotifier::binderDied(const wp<IBinder>& /*who*/) {
    serviceclient::forgetService(mLock, mPlayerImplService);
}

// ---- events

// Taken in and dropped: the listener has no three-integer notify.
void PlayerImpl::notify(int32_t, int32_t, int32_t) {
    // The empty call still takes mLock and holds a reference to the listener for a moment, but the
    // listener sees nothing of it.
    serviceclient::forwardEvent(mLock, mListener, [](const sp<PlayerImplListener>&) {});
}

// Pattern of the events with two integers: both values go on unchanged, and the listener runs on
// the thread that delivered the event, after mLock has been released. A slow listener therefore
// holds up that thread. With no listener the event is dropped.
void PlayerImpl::PostEvent_ChannelNameReady(int32_t ext1, int32_t ext2) {
    // Capturing by reference works because forwardEvent() makes the call before it returns; the
    // lambda is not kept for later.
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_ChannelNameReady(ext1, ext2); });
}

// The two integers are left unnamed because the stub passes 0 for both. The service's ext2 is not
// lost: it is the last int32 in obj, behind the fields of the scan record, so a listener reaches
// it only by reading the record first. The parcel belongs to the running transaction, so the
// listener copies out what it needs before it returns.
void PlayerImpl::PostEvent_AtvAutoTuning(int32_t, int32_t, const Parcel& obj) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_AtvAutoTuning(obj); });
}

// Same contents as PostEvent_AtvAutoTuning(), a stAtvEventScan record and then ext2. Nothing
// inside the parcel tells the two apart, only the method that is called.
void PlayerImpl::PostEvent_ManualTuning(int32_t, int32_t, const Parcel& obj) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_ManualTuning(obj); });
}

// Differs from the other tuning events: obj holds a plain run of int32 values with neither a
// record nor a trailing ext2, and no count in front. The listener can tell how many there are from
// the bytes left: 12 bytes available means three values.
void PlayerImpl::PostEvent_DtvAutoTuning(int32_t, int32_t, const Parcel& obj) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_DtvAutoTuning(obj); });
}

void PlayerImpl::PostEvent_ProgramInfoReady(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_ProgramInfoReady(ext1, ext2); });
}

void PlayerImpl::PostEvent_SignalLock(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_SignalLock(ext1, ext2); });
}

void PlayerImpl::PostEvent_SignalUnlock(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_SignalUnlock(ext1, ext2); });
}

void PlayerImpl::PostEvent_PopupDialog(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_PopupDialog(ext1, ext2); });
}

void PlayerImpl::PostEvent_ScreenSaverMode(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_ScreenSaverMode(ext1, ext2); });
}

void PlayerImpl::PostEvent_CiLoadCredentialFail(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_CiLoadCredentialFail(ext1, ext2); });
}

void PlayerImpl::PostEvent_EpgTimerSimulcast(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_EpgTimerSimulcast(ext1, ext2); });
}

void PlayerImpl::PostEvent_HbbtvStatusMode(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_HbbtvStatusMode(ext1, ext2); });
}

void PlayerImpl::PostEvent_Mheg5StatusMode(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_Mheg5StatusMode(ext1, ext2); });
}

void PlayerImpl::PostEvent_Mheg5ReturnKey(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_Mheg5ReturnKey(ext1, ext2); });
}

void PlayerImpl::PostEvent_OadHandler(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_OadHandler(ext1, ext2); });
}

void PlayerImpl::PostEvent_OadDownload(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_OadDownload(ext1, ext2); });
}

void PlayerImpl::PostEvent_PvrPlaybackTime(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_PvrPlaybackTime(ext1, ext2); });
}

void PlayerImpl::PostEvent_PvrPlaybackSpeedChange(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_PvrPlaybackSpeedChange(ext1, ext2); });
}

void PlayerImpl::PostEvent_PvrRecordTime(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_PvrRecordTime(ext1, ext2); });
}

void PlayerImpl::PostEvent_PvrRecordSize(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_PvrRecordSize(ext1, ext2); });
}

void PlayerImpl::PostEvent_PvrRecordStop(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_PvrRecordStop(ext1, ext2); });
}

void PlayerImpl::PostEvent_PvrPlaybackStop(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_PvrPlaybackStop(ext1, ext2); });
}

void PlayerImpl::PostEvent_PvrPlaybackBegin(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_PvrPlaybackBegin(ext1, ext2); });
}

void PlayerImpl::PostEvent_PvrTimeshiftBefore(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_PvrTimeshiftBefore(ext1, ext2); });
}

void PlayerImpl::PostEvent_PvrTimeshiftAfter(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_PvrTimeshiftAfter(ext1, ext2); });
}

void PlayerImpl::PostEvent_OverRun(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_OverRun(ext1, ext2); });
}

void PlayerImpl::PostEvent_UsbRemoved(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_UsbRemoved(ext1, ext2); });
}

void PlayerImpl::PostEvent_CiPlusProtection(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_CiPlusProtection(ext1, ext2); });
}

void PlayerImpl::PostEvent_ParentalControl(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_ParentalControl(ext1, ext2); });
}

void PlayerImpl::PostEvent_AlwaysTimeshiftProgramReady(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_AlwaysTimeshiftProgramReady(ext1, ext2); });
}

// The capital S in TimeShift is part of the name here, while the matching ready event is written
// Timeshift. The client interface and the listener must use the same spelling, or the override and
// the forwarded call no longer match.
void PlayerImpl::PostEvent_AlwaysTimeShiftProgramNotReady(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_AlwaysTimeShiftProgramNotReady(ext1, ext2); });
}

void PlayerImpl::PostEvent_PvrCiPlusRetentionLimit(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_PvrCiPlusRetentionLimit(ext1, ext2); });
}

void PlayerImpl::PostEvent_AutoUpdateScan(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_AutoUpdateScan(ext1, ext2); });
}

void PlayerImpl::PostEvent_TsChange(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_TsChange(ext1, ext2); });
}

void PlayerImpl::PostEvent_PopupScanDialogLossSignal(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_PopupScanDialogLossSignal(ext1, ext2); });
}

void PlayerImpl::PostEvent_PopupScanDialogNewMultiplex(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_PopupScanDialogNewMultiplex(ext1, ext2); });
}

void PlayerImpl::PostEvent_PopupScanDialogFreqChange(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_PopupScanDialogFreqChange(ext1, ext2); });
}

void PlayerImpl::PostEvent_RctPresence(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_RctPresence(ext1, ext2); });
}

void PlayerImpl::PostEvent_ChangeTtxStatus(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_ChangeTtxStatus(ext1, ext2); });
}

void PlayerImpl::PostEvent_PriComponentMissing(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_PriComponentMissing(ext1, ext2); });
}

void PlayerImpl::PostEvent_AudioModeChange(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_AudioModeChange(ext1, ext2); });
}

void PlayerImpl::PostEvent_Mheg5EventHandler(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_Mheg5EventHandler(ext1, ext2); });
}

void PlayerImpl::PostEvent_OadTimeOut(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_OadTimeOut(ext1, ext2); });
}

void PlayerImpl::PostEvent_GingaStatusMode(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_GingaStatusMode(ext1, ext2); });
}

// obj carries the fields of a stHbbtvEventInfo record and then ext2, already positioned behind the
// interface token. Reading moves the parcel's position, so whoever reads first leaves the rest to
// the next reader.
void PlayerImpl::PostEvent_HbbtvEvent(int32_t, int32_t, const Parcel& obj) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_HbbtvEvent(obj); });
}

void PlayerImpl::PostEvent_EpgUpdateList(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_EpgUpdateList(ext1, ext2); });
}

void PlayerImpl::PostEvent_4k2kHDMIDisablePip(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_4k2kHDMIDisablePip(ext1, ext2); });
}

void PlayerImpl::PostEvent_4k2kHDMIDisablePop(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_4k2kHDMIDisablePop(ext1, ext2); });
}

void PlayerImpl::PostEvent_4k2kHDMIDisableDualView(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_4k2kHDMIDisableDualView(ext1, ext2); });
}

void PlayerImpl::PostEvent_4k2kHDMIDisableTravelingMode(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_4k2kHDMIDisableTravelingMode(ext1, ext2); });
}

void PlayerImpl::PostEvent_OPRefreshQuery(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_OPRefreshQuery(ext1, ext2); });
}

void PlayerImpl::PostEvent_OPServiceList(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_OPServiceList(ext1, ext2); });
}

void PlayerImpl::PostEvent_ExitOPServiceList(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_ExitOPServiceList(ext1, ext2); });
}

// The spelling Emerency belongs to the interface: changing it here alone would break the match
// with the declaration and with the listener's method.
void PlayerImpl::PostEvent_Emerency_Alert(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_Emerency_Alert(ext1, ext2); });
}

void PlayerImpl::PostEvent_DtvChannelInfoUpdate(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_DtvChannelInfoUpdate(ext1, ext2); });
}

// Unlike the three-integer notify, this overload has a counterpart in the listener. The event
// number has to go along, because the method name does not say which event the parcel belongs to.
void PlayerImpl::notify(int32_t nEvt, const Parcel& obj) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->notify(nEvt, obj); });
}

// Called by binderDied() with 0 and 0 once the proxy is gone. It goes through the same forwarding
// as the events from the service, so a client without a listener loses its connection silently and
// notices only from the answers of its operations.
void PlayerImpl::PostEvent_JqServiceDeadth(int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener,
                                [&](const sp<PlayerImplListener>& l) { l->PostEvent_JqServiceDeadth(ext1, ext2); });
}

// ---- player operations

bool PlayerImpl::startPcModeAtuoTune() {
    // Pattern of the operations with a result. The local strong reference keeps the proxy alive
    // for the whole transaction, even if another thread disconnects or a death notice empties the
    // slot meanwhile, and the slot's lock is free again before the call goes out.
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    // false can be the service's answer or the lack of a connection. In the second case get() has
    // noted NO_INIT as this thread's call outcome, which is how a caller tells them apart.
    return p != nullptr ? p->startPcModeAtuoTune() : false;
}

bool PlayerImpl::closeTeletext() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->closeTeletext() : false;
}

bool PlayerImpl::stopCc() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->stopCc() : false;
}

// Pattern of the operations that only fill an output or only send. Not connected, info keeps what
// the caller had in it, so a caller sets it to a known state first. The reference taken in the
// condition lives until the end of the if statement, which covers the call.
void PlayerImpl::getAspectRatio(VideoArcInfo& info) {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->getAspectRatio(info);
}

// -1 stands for not connected here and in the other operations that fall back to it. Callers check
// for it before using the result as a range.
int32_t PlayerImpl::getPhaseRange() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getPhaseRange() : -1;
}

void PlayerImpl::getVideoInfo(VideoInfo& infoOut) {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->getVideoInfo(infoOut);
}

int32_t PlayerImpl::getVideoStandard() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getVideoStandard() : -1;
}

int32_t PlayerImpl::getVideoStandardDetectionState() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getVideoStandardDetectionState() : -1;
}

bool PlayerImpl::doesCcExist() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->doesCcExist() : false;
}

bool PlayerImpl::isHdmiMode() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->isHdmiMode() : false;
}

bool PlayerImpl::isSignalStable() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->isSignalStable() : false;
}

bool PlayerImpl::hasTeletextSignal() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->hasTeletextSignal() : false;
}

bool PlayerImpl::hasTeletextClockSignal() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->hasTeletextClockSignal() : false;
}

bool PlayerImpl::isTeletextDisplayed() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->isTeletextDisplayed() : false;
}

bool PlayerImpl::isTeletextSubtitleChannel() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->isTeletextSubtitleChannel() : false;
}

bool PlayerImpl::openTeletext(int32_t eMode) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->openTeletext(eMode) : false;
}

bool PlayerImpl::sendTeletextCommand(int32_t eCmd) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->sendTeletextCommand(eCmd) : false;
}

bool PlayerImpl::openPAT(int32_t eCmd) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->openPAT(eCmd) : false;
}

bool PlayerImpl::setHPosition(int32_t hPosition) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->setHPosition(hPosition) : false;
}

bool PlayerImpl::setPhase(int32_t adcPhase) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->setPhase(adcPhase) : false;
}

bool PlayerImpl::setSize(int32_t hTotalSize) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->setSize(hTotalSize) : false;
}

bool PlayerImpl::setVPosition(int32_t vPosition) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->setVPosition(vPosition) : false;
}

bool PlayerImpl::startCc() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->startCc() : false;
}

bool PlayerImpl::setMirror(bool enable) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->setMirror(enable) : false;
}

bool PlayerImpl::disableAutoScartOut() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->disableAutoScartOut() : false;
}

bool PlayerImpl::enableAutoScartOut() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->enableAutoScartOut() : false;
}

bool PlayerImpl::sendMheg5Command(int16_t cmd) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->sendMheg5Command(cmd) : false;
}

bool PlayerImpl::sendMheg5IcsCommand(int32_t cmd, int16_t type) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->sendMheg5IcsCommand(cmd, type) : false;
}

bool PlayerImpl::isMheg5Running() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->isMheg5Running() : false;
}

void PlayerImpl::initOfflineDetection() {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->initOfflineDetection();
}

bool PlayerImpl::detectInputSource(int32_t enInputSource) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->detectInputSource(enInputSource) : false;
}

// The pointer goes on as it came, without a length and without a null check at this level; how
// many elements are used is settled behind the proxy.
bool PlayerImpl::setHDMIGPIO(int32_t* u16GPIO) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->setHDMIGPIO(u16GPIO) : false;
}

void PlayerImpl::setCcMode(uint8_t u8mode) {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->setCcMode(u8mode);
}

// The fallback 0 looks the same as a mode 0 reported by the service. A caller who has to know the
// difference looks at the thread's call outcome.
uint8_t PlayerImpl::getCcMode() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getCcMode() : 0;
}

uint8_t PlayerImpl::getAirChannelType() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getAirChannelType() : 0;
}

uint32_t PlayerImpl::getStatus(uint32_t selector) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getStatus(selector) : 0u;
}

bool PlayerImpl::exitPreviewCC() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->exitPreviewCC() : false;
}

bool PlayerImpl::createPreviewCCWindow() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->createPreviewCCWindow() : false;
}

bool PlayerImpl::drawPreviewCC(DTV_stCaptionSettingOption_Type* pccOpt) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->drawPreviewCC(pccOpt) : false;
}

bool PlayerImpl::disableAft() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->disableAft() : false;
}

bool PlayerImpl::enableAft() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->enableAft() : false;
}

void PlayerImpl::initAtvVif() {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->initAtvVif();
}

bool PlayerImpl::isAftEnabled() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->isAftEnabled() : false;
}

bool PlayerImpl::saveAtvProgram(int32_t currentProgramNo) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->saveAtvProgram(currentProgramNo) : false;
}

void PlayerImpl::setChannelChangeFreezeMode(bool isFreezeImage) {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->setChannelChangeFreezeMode(isFreezeImage);
}

void PlayerImpl::StartAutoStandardDetection() {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->StartAutoStandardDetection();
}

void PlayerImpl::ForceVideoStandard(int32_t eVideoStandardType) {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->ForceVideoStandard(eVideoStandardType);
}

// The proxy stores audLangNum as it was received, while only kMaxAudioTracks tracks fit in
// audInfo. A caller that walks the tracks therefore limits its loop to the smaller of the two. Not
// connected, the record is left as it was.
void PlayerImpl::getAudioInfo(DtvAudioInfo& audioInfoOut) {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->getAudioInfo(audioInfoOut);
}

void PlayerImpl::getRfInfo(int rfSignalInfoType, int rfChNo, RfInfo& rfInfoOut) {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->getRfInfo(rfSignalInfoType, rfChNo, rfInfoOut);
}

bool PlayerImpl::playCurrentProgram() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->playCurrentProgram() : false;
}

bool PlayerImpl::setManualTuneByFreq(int frequencyKHz) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->setManualTuneByFreq(frequencyKHz) : false;
}

// The channel number is 16 bits wide here, but an int in changeManualScanRF(). An int argument is
// narrowed without notice: 70000 would arrive as 70000 - 65536 = 4464.
bool PlayerImpl::setManualTuneByRf(short rfNo) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->setManualTuneByRf(rfNo) : false;
}

bool PlayerImpl::changeManualScanRF(int rfNo) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->changeManualScanRF(rfNo) : false;
}

void PlayerImpl::switchAudioTrack(int track) {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->switchAudioTrack(track);
}

bool PlayerImpl::setAudioMode(int32_t mode) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->setAudioMode(mode) : false;
}

void PlayerImpl::getCurrentMuxInfo(DvbMuxInfo& DMuxInfo) {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->getCurrentMuxInfo(DMuxInfo);
}

// -1 when not connected, where the satellite, transponder and location counts answer 0. A signed
// loop up to it simply does not run, but converted to an unsigned type it would become a huge
// count, so it is tested first.
int PlayerImpl::getDtvRouteCount() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getDtvRouteCount() : -1;
}

void PlayerImpl::getMuxInfoByProgramNumber(int no, short serviceType, DvbMuxInfo& DMuxInfo) {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->getMuxInfoByProgramNumber(no, serviceType, DMuxInfo);
}

// One call does two things on the service side: the stub changes the route and then unlocks the
// channel. The unlock's result is sent but not read, so nothing of it comes back to the caller.
void PlayerImpl::setDtvRoute(short dtvRoute) {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->setDtvRoute(dtvRoute);
}

void PlayerImpl::setFavoriteRegion(int regionIndex) {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->setFavoriteRegion(regionIndex);
}

// The stub drops the switch's own result and replies with that of the unlock that follows it. A
// true answer therefore speaks for the unlock and does not prove that the route was switched.
bool PlayerImpl::switchDtvRoute(short dtvRoute) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->switchDtvRoute(dtvRoute) : false;
}

// The same operation that the service's stub runs by itself after setDtvRoute() and
// switchDtvRoute(), so a route change needs no separate call to it.
bool PlayerImpl::unlockChannel() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->unlockChannel() : false;
}

// Not connected, codeOut is not emptied. A String8 that is reused from an earlier call still holds
// the earlier code, so clear it first if that matters.
void PlayerImpl::getCountryCode(String8& codeOut) {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->getCountryCode(codeOut);
}

bool PlayerImpl::setCountry(int32_t enCountry) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->setCountry(enCountry) : false;
}

void PlayerImpl::setParental(int8_t u8ParentalRating) {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->setParental(u8ParentalRating);
}

void PlayerImpl::getLanguageCode(String8& codeOut) {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->getLanguageCode(codeOut);
}

void PlayerImpl::enableAutoClock() {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->enableAutoClock();
}

void PlayerImpl::disableAutoClock() {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->disableAutoClock();
}

void PlayerImpl::getMheg5PfgContent(String8& pstUIContentOut) {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->getMheg5PfgContent(pstUIContentOut);
}

void PlayerImpl::setTimeZone(int32_t timezone) {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->setTimeZone(timezone);
}

void PlayerImpl::setDebugMode(bool mode) {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->setDebugMode(mode);
}

void PlayerImpl::getCurrentSignalInformation(ProgramSignalInfo& info) {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->getCurrentSignalInformation(info);
}

// Both frequencies are outputs, and without a connection neither is written. They mean something
// only when the answer is true.
bool PlayerImpl::getNitFrequencyByDtvRegion(int32_t eRegion, uint32_t& u32NITFreq, uint32_t& u32NITFreq2) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getNitFrequencyByDtvRegion(eRegion, u32NITFreq, u32NITFreq2) : false;
}

int32_t PlayerImpl::getChinaDvbcRegion() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getChinaDvbcRegion() : -1;
}

void PlayerImpl::setChinaDvbcRegion(int32_t eRegion) {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->setChinaDvbcRegion(eRegion);
}

void PlayerImpl::changeSetting(int32_t type) {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->changeSetting(type);
}

void PlayerImpl::rearrangeNumber() {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->rearrangeNumber();
}

void PlayerImpl::setAutoUpdateDisable(bool isDisable) {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->setAutoUpdateDisable(isDisable);
}

// The fallback is the largest uint16_t, the value that -1 turns into at this width (65536 - 1 =
// 65535). Callers compare with 65535: the result is promoted to int before a comparison, so a test
// against -1 never matches.
uint16_t PlayerImpl::getAntennaType() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getAntennaType() : 65535;
}

bool PlayerImpl::autostartApplication() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->autostartApplication() : false;
}

bool PlayerImpl::startApplication(int64_t aid, int64_t oid) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->startApplication(aid, oid) : false;
}

bool PlayerImpl::stopApplication() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->stopApplication() : false;
}

bool PlayerImpl::enableGinga() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->enableGinga() : false;
}

bool PlayerImpl::disableGigna() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->disableGigna() : false;
}

bool PlayerImpl::isGingaEnabled() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->isGingaEnabled() : false;
}

bool PlayerImpl::isGingaRunning() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->isGingaRunning() : false;
}

bool PlayerImpl::processKey(uint32_t keycode, bool bPressed) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->processKey(keycode, bPressed) : false;
}

// Both parcels go through untouched, so their layout is a matter between the caller and the
// service. Not connected, nothing is written to reply; a fresh one stays empty, and integers read
// from it come out as 0.
void PlayerImpl::getGingaApps(const Parcel& request, Parcel* reply) {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->getGingaApps(request, reply);
}

void PlayerImpl::setCurrentEventStatus(uint32_t EventType, bool Flag) {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->setCurrentEventStatus(EventType, Flag);
}

// Answers a number although setCurrentEventStatus() takes a bool, which leaves room for -1 as not
// connected. Treating the result as a plain truth value would turn a missing connection into true.
int32_t PlayerImpl::getCurrentEventStatus(uint32_t EventType) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getCurrentEventStatus(EventType) : -1;
}

bool PlayerImpl::setVChipGuideline(short RatingType, short Para1, short Para2, short Para3) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->setVChipGuideline(RatingType, Para1, Para2, Para3) : false;
}

void PlayerImpl::setEasProgressDone() {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->setEasProgressDone();
}

void PlayerImpl::setEasAudioDesired(bool bOnOff) {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->setEasAudioDesired(bOnOff);
}

bool PlayerImpl::getEasProgressSatus() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getEasProgressSatus() : false;
}

bool PlayerImpl::getEASInProgress(MwAtscEasInfo* stEAS) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getEASInProgress(stEAS) : false;
}

// Two answers in one call: the return value and *IsLock. Without a connection *IsLock is not
// written, so it is read only after a true return or set beforehand.
bool PlayerImpl::getCurrentVChipBlockStatus(bool* IsLock) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getCurrentVChipBlockStatus(IsLock) : false;
}

bool PlayerImpl::enterPassToUnlockUnratedByUser(bool bEn) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->enterPassToUnlockUnratedByUser(bEn) : false;
}

bool PlayerImpl::enterPassToUnlockByUser(bool bEn) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->enterPassToUnlockByUser(bEn) : false;
}

// Not connected, the answer is an empty string, which by itself cannot be told from an empty one
// sent by the service.
String8 PlayerImpl::getCurrentRatingInformation() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getCurrentRatingInformation() : String8();
}

bool PlayerImpl::setAudioMute(uint8_t eAudioMuteType, uint32_t eVexiSrcType) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->setAudioMute(eAudioMuteType, eVexiSrcType) : false;
}

// The fallback 0 equals NO_ERROR, so the status alone does not show that nothing was sent. The
// signs of a missing connection are the thread's call outcome, NO_INIT, and a reply that is still
// as the caller passed it.
status_t PlayerImpl::getRrtInformation(const Parcel& request, Parcel* reply) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getRrtInformation(request, reply) : 0;
}

void PlayerImpl::setAntennaType(uint16_t eAntennaType) {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->setAntennaType(eAntennaType);
}

bool PlayerImpl::getDTVDemodVersion(Dtv_Demod_Type eDemodType, Dtv_Demod_Version* tDemodVersion) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getDTVDemodVersion(eDemodType, tDemodVersion) : false;
}

bool PlayerImpl::GetDemodDVBTInfo(Dtv_Demod_DVBT_info* pstDtvDemodDvbtInfo) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->GetDemodDVBTInfo(pstDtvDemodDvbtInfo) : false;
}

bool PlayerImpl::GetDemodDVBCInfo(Dtv_Demod_DVBC_info* pstDtvDemodDvbcInfo) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->GetDemodDVBCInfo(pstDtvDemodDvbcInfo) : false;
}

bool PlayerImpl::setAutoSync(bool bSync) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->setAutoSync(bSync) : false;
}

// The caller owns the buffer, and its capacity is not among the arguments, so it has to be large
// enough for the image before the call. Width and height are references and stay unchanged without
// a connection.
bool PlayerImpl::getLogoData(uint8_t* u8Data, uint32_t& u32imageWidth, uint32_t& u32imageHeight) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getLogoData(u8Data, u32imageWidth, u32imageHeight) : false;
}

// Works like getRrtInformation(): the parcels pass through as they are, and 0 also comes back when
// there is no connection.
status_t PlayerImpl::getVChipRatingInfo(const Parcel& request, Parcel* reply) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getVChipRatingInfo(request, reply) : 0;
}

// Falls back to 0 rather than -1, so a caller that loops over the satellites does nothing when not
// connected. getTransponderCount() and getUserLocationCount() do the same.
int32_t PlayerImpl::getCurrentSatelliteCount() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getCurrentSatelliteCount() : 0;
}

bool PlayerImpl::getSatelliteInfo(int index, Dtv_DVBS_Satellite_Info& info) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getSatelliteInfo(index, info) : false;
}

// 0 is also the not-connected answer, so before passing it on to an operation that takes a
// satellite number, a caller makes sure that the call really went through.
int32_t PlayerImpl::getCurrentSatelliteNumber() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getCurrentSatelliteNumber() : 0;
}

bool PlayerImpl::setCurrentSatelliteNumber(int32_t satelliteNumber) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->setCurrentSatelliteNumber(satelliteNumber) : false;
}

int32_t PlayerImpl::getTransponderCount(int32_t satelliteNumber) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getTransponderCount(satelliteNumber) : 0;
}

int32_t PlayerImpl::getCurrentTransponderNumber() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getCurrentTransponderNumber() : 0;
}

bool PlayerImpl::setCurrentTransponderNumber(int32_t transponderNumber) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->setCurrentTransponderNumber(transponderNumber) : false;
}

// info is filled by the service's answer only; when this returns false for lack of a connection,
// the record still holds the caller's values.
bool PlayerImpl::getTransponderInfo(int satelliteNumber, int transponderNumber, Dtv_DVBS_Transponder_Info& info) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getTransponderInfo(satelliteNumber, transponderNumber, info) : false;
}

// The record is passed by non-const reference, so the signature does not promise that it comes
// back unchanged. A caller that needs its original values keeps a copy.
bool PlayerImpl::updateSatelliteInfo(int satelliteNumber, Dtv_DVBS_Satellite_Info& info) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->updateSatelliteInfo(satelliteNumber, info) : false;
}

bool PlayerImpl::updateTransponderInfo(int satelliteNumber, int transponderNumber, Dtv_DVBS_Transponder_Info& info) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->updateTransponderInfo(satelliteNumber, transponderNumber, info) : false;
}

bool PlayerImpl::addSatelliteInfo(Dtv_DVBS_Satellite_Info& info) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->addSatelliteInfo(info) : false;
}

bool PlayerImpl::addTransponderInfo(int satelliteNumber, Dtv_DVBS_Transponder_Info& info) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->addTransponderInfo(satelliteNumber, info) : false;
}

bool PlayerImpl::deleteSatelliteInfo(int32_t satelliteNumber) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->deleteSatelliteInfo(satelliteNumber) : false;
}

// A transponder is named by both numbers, satellite first. Both are int32_t, so the compiler does
// not catch swapped arguments.
bool PlayerImpl::deleteTransponderInfo(int32_t satelliteNumber, int32_t transponderNumber) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->deleteTransponderInfo(satelliteNumber, transponderNumber) : false;
}

bool PlayerImpl::verifySlotFrequency() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->verifySlotFrequency() : false;
}

bool PlayerImpl::setDishLNBPowerMode(int32_t mode) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->setDishLNBPowerMode(mode) : false;
}

bool PlayerImpl::setDish22KMode(int32_t mode) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->setDish22KMode(mode) : false;
}

bool PlayerImpl::setDishToneburstMode(int32_t mode) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->setDishToneburstMode(mode) : false;
}

// Both values are single bytes; a larger int is cut to its low 8 bits on the way in, so 256 would
// arrive as 0.
bool PlayerImpl::setDiSEqCSwitchPort(uint8_t port, uint8_t unCommited) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->setDiSEqCSwitchPort(port, unCommited) : false;
}

bool PlayerImpl::sendDiSEqCMotorCommand(int32_t command) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->sendDiSEqCMotorCommand(command) : false;
}

int32_t PlayerImpl::getUserLocationCount() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getUserLocationCount() : 0;
}

bool PlayerImpl::getUserLocationInfo(int locationNumber, Dtv_DVBS_Location_Info& info) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->getUserLocationInfo(locationNumber, info) : false;
}

bool PlayerImpl::isHbbTVEnabled() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->isHbbTVEnabled() : false;
}

bool PlayerImpl::isAnyHbbTVApplicationRunning() {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->isAnyHbbTVApplicationRunning() : false;
}

// Takes only the key code, without the pressed flag that processKey() has, so a caller cannot tell
// the service here whether the key went down or up.
bool PlayerImpl::hbbtvKeyHandler(uint32_t keycode) {
    const sp<IPlayerImpl> p = mPlayerImpl.get();
    return p != nullptr ? p->hbbtvKeyHandler(keycode) : false;
}

// Has neither an argument nor a result. Whether the request went out shows only in the thread's
// call outcome, which is NO_INIT when the slot was empty.
void PlayerImpl::setCookiesEnabledAttribute() {
    if (const sp<IPlayerImpl> p = mPlayerImpl.get()) p->setCookiesEnabledAttribute();
}

}  // namespace android
