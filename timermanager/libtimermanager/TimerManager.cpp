// TimerManager: lookup, connect and events by the shared client pattern; each
// clock and timer operation forwards to the service or, not connected, quietly
// answers a fixed value.
#include "timermanager/TimerManager.h"

#include <binder/IPCThreadState.h>

namespace android {

namespace {
// Both lookup paths, getTimerManagerService and connect, pass this one pair to lookUpService, so
// they ask for the same service.
const serviceclient::ClientNames kNames = {"TimerManager", "orvan.TimerManager"};
using Ops = const sp<ITimerManager>&;
}  // namespace

// The three statics are references to heap objects that nothing here deletes, so no destructor
// runs for them at process exit, when a binder thread may still be delivering a death or an event.
// mLock stands first because statics in one source file are initialised in the order they are
// written: the lock exists before the two values it guards.
Mutex& TimerManager::mLock = *new Mutex();
sp<ITimerManagerService>& TimerManager::mTimerManagerService = *new sp<ITimerManagerService>();
sp<TimerManager::DeathNotifier>& TimerManager::mDeathNotifier = *new sp<TimerManager::DeathNotifier>();

TimerManager::TimerManager() {}

// Runs once the last strong reference is gone and drops only what this client owns, its listener
// and its proxy. It does not go through disconnect(). The static lock, service and notifier are
// shared with other clients and stay.
TimerManager::~TimerManager() {
    // Send queued reference releases at once rather than with the next call.
    IPCThreadState::self()->flushCommands();
    mListener.clear();
    mTimerManager.take();
}

// The result is a reference to the shared static, not a snapshot: what the caller sees through it
// changes when the service is looked up again or forgotten after a death. A caller that needs it
// to stay put copies it into an sp of its own, as connect does with the lookup's result.
const sp<ITimerManagerService>& TimerManager::getTimerManagerService() {
    serviceclient::lookUpService(mLock, mTimerManagerService, mDeathNotifier, kNames);
    return mTimerManagerService;
}

sp<TimerManager> TimerManager::connect() {
    const sp<ITimerManagerService> service =
        serviceclient::lookUpService(mLock, mTimerManagerService, mDeathNotifier, kNames);
    // mTimerManager belongs to the single client object, so the shared helper gets a pointer to
    // member rather than a slot. Two clients therefore hold a proxy each, and losing one leaves
    // the other's in place.
    return serviceclient::connectClient(service, &TimerManager::mTimerManager);
}

void TimerManager::disconnect() {
    // The slot travels together with this object because the client is also the death recipient of
    // its own proxy, see binderDied.
    serviceclient::disconnectClient(mTimerManager, this);
}

status_t TimerManager::setListener(const sp<TimerManagerListener>& listener) {
    // The lock is the static one shared by the clients, although mListener is this object's own.
    // The status is NO_ERROR whatever listener is passed.
    serviceclient::replaceListener(mLock, mListener, listener);
    return NO_ERROR;
}

// Hears of the death of this client's proxy, while DeathNotifier hears of the service it was
// obtained from. The slot is emptied before the event goes out, so a listener that calls an
// operation from its handler gets the fixed answers instead of reaching for the dead proxy. The
// binder that died is not compared, as the object holds only one.
void TimerManager::binderDied(const wp<IBinder>& /*who*/) {
    mTimerManager.take();
    PostEvent_JqServiceDeadth(0, 0, 0);
}

// Passes itself so that the helper can tell which recipient is going away; the cached service and
// the lock are the same statics the lookup works on.
TimerManager::DeathNotifier::~DeathNotifier() {
    serviceclient::unwatchService(mLock, mTimerManagerService, this);
}

// Concerns only the cached service, so that the next lookup asks afresh. Clients learn of their
// own proxy's death separately, and no event is posted from here.
void TimerManager::DeathNotifier::binderDied(const wp<IBinder>& /*who*/) {
    serviceclient::forgetService(mLock, mTimerManagerService);
}

// ---- events: each to the listener's operation of the same name, unchanged

void TimerManager::forward(Event event, int32_t nEvt, int32_t ext1, int32_t ext2) {
    // event is a pointer to a member of the listener, applied with .* to the dereferenced strong
    // pointer since sp offers no ->* operator. PostEvent_Power(3, 1, 0), for example, ends as
    // l->PostEvent_Power(3, 1, 0). A new event needs a method of the same signature in both
    // classes and one more line of this kind.
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<TimerManagerListener>& l) {
        ((*l).*event)(nEvt, ext1, ext2);
    });
}

void TimerManager::notify(int32_t msgType, int32_t ext1, int32_t ext2) {
    forward(&TimerManagerListener::notify, msgType, ext1, ext2);
}
void TimerManager::PostEvent_Template(int32_t nEvt, int32_t ext1, int32_t ext2) {
    forward(&TimerManagerListener::PostEvent_Template, nEvt, ext1, ext2);
}
void TimerManager::PostEvent_DestroyCountDown(int32_t nEvt, int32_t ext1, int32_t ext2) {
    forward(&TimerManagerListener::PostEvent_DestroyCountDown, nEvt, ext1, ext2);
}
void TimerManager::PostEvent_OneSecondBeat(int32_t nEvt, int32_t ext1, int32_t ext2) {
    forward(&TimerManagerListener::PostEvent_OneSecondBeat, nEvt, ext1, ext2);
}
void TimerManager::PostEvent_LastMinuteWarn(int32_t nEvt, int32_t ext1, int32_t ext2) {
    forward(&TimerManagerListener::PostEvent_LastMinuteWarn, nEvt, ext1, ext2);
}
void TimerManager::PostEvent_UpdateLastMinute(int32_t nEvt, int32_t ext1, int32_t ext2) {
    forward(&TimerManagerListener::PostEvent_UpdateLastMinute, nEvt, ext1, ext2);
}
void TimerManager::PostEvent_SignalLock(int32_t nEvt, int32_t ext1, int32_t ext2) {
    forward(&TimerManagerListener::PostEvent_SignalLock, nEvt, ext1, ext2);
}
void TimerManager::PostEvent_EpgTimeUp(int32_t nEvt, int32_t ext1, int32_t ext2) {
    forward(&TimerManagerListener::PostEvent_EpgTimeUp, nEvt, ext1, ext2);
}
void TimerManager::PostEvent_EpgTimerCountDown(int32_t nEvt, int32_t ext1, int32_t ext2) {
    forward(&TimerManagerListener::PostEvent_EpgTimerCountDown, nEvt, ext1, ext2);
}
void TimerManager::PostEvent_EpgTimerRecordStart(int32_t nEvt, int32_t ext1, int32_t ext2) {
    forward(&TimerManagerListener::PostEvent_EpgTimerRecordStart, nEvt, ext1, ext2);
}
void TimerManager::PostEvent_PvrNotifyRecordStop(int32_t nEvt, int32_t ext1, int32_t ext2) {
    forward(&TimerManagerListener::PostEvent_PvrNotifyRecordStop, nEvt, ext1, ext2);
}
void TimerManager::PostEvent_OadTimeScan(int32_t nEvt, int32_t ext1, int32_t ext2) {
    forward(&TimerManagerListener::PostEvent_OadTimeScan, nEvt, ext1, ext2);
}
void TimerManager::PostEvent_Power(int32_t nEvt, int32_t ext1, int32_t ext2) {
    forward(&TimerManagerListener::PostEvent_Power, nEvt, ext1, ext2);
}
void TimerManager::PostEvent_SystemClkChg(int32_t nEvt, int32_t ext1, int32_t ext2) {
    forward(&TimerManagerListener::PostEvent_SystemClkChg, nEvt, ext1, ext2);
}
// Besides arriving like the other events, this one is raised by binderDied in this process, with
// three zeros.
void TimerManager::PostEvent_JqServiceDeadth(int32_t nEvt, int32_t ext1, int32_t ext2) {
    forward(&TimerManagerListener::PostEvent_JqServiceDeadth, nEvt, ext1, ext2);
}

// ---- clock and timer operations

int32_t TimerManager::addEpgEvent(EPG_EVENT_TIMER_INFO stEPGEvent) {
    // The first argument of call is the answer without a connection, here -1, and the lambda is
    // what runs on the proxy with one. The lambda captures the parameters by reference, so it must
    // have finished when call returns and must not be stored for later.
    return call(-1, [&](Ops tm) { return tm->addEpgEvent(stEPGEvent); });
}
void TimerManager::cancelEpgTimerEvent(int timeActing, bool checkEndTime) {
    call([&](Ops tm) { tm->cancelEpgTimerEvent(timeActing, checkEndTime); });
}
void TimerManager::convertSeconds2StTime(uint32_t u32Second, ST_TIME* stTime) {
    // The conversion is done by the service, not locally. Without a connection nothing is written
    // through stTime, and this void method gives the caller no sign of that.
    call([&](Ops tm) { tm->convertSeconds2StTime(u32Second, stTime); });
}
uint32_t TimerManager::convertStTime2Seconds(const ST_TIME* stTime) {
    return call(0u, [&](Ops tm) { return tm->convertStTime2Seconds(stTime); });
}
bool TimerManager::delAllEpgEvent() {
    return call(false, [](Ops tm) { return tm->delAllEpgEvent(); });
}
bool TimerManager::delEpgEvent(int32_t epgEvent) {
    return call(false, [&](Ops tm) { return tm->delEpgEvent(epgEvent); });
}
void TimerManager::getClkTime(tm& sTime) {
    // The lambda's parameter is called t here because tm is the time struct in this signature.
    call([&](Ops t) { t->getClkTime(sTime); });
}
bool TimerManager::getEpgTimerEventByIndex(EPG_EVENT_TIMER_INFO& stTimerInfo, uint32_t u32Index) {
    // False without a connection, and stTimerInfo then keeps what it held, so it is to be read
    // only after true.
    return call(false, [&](Ops tm) { return tm->getEpgTimerEventByIndex(stTimerInfo, u32Index); });
}
uint32_t TimerManager::getEpgTimerEventCount() {
    // The fallback 0 makes a loop from index 0 up to this count run no rounds without a
    // connection, so getEpgTimerEventByIndex is not called at all.
    return call(0u, [](Ops tm) { return tm->getEpgTimerEventCount(); });
}
bool TimerManager::getEpgTimerRecordingProgram(EPG_EVENT_TIMER_INFO& stTimerInfo) {
    return call(false, [&](Ops tm) { return tm->getEpgTimerRecordingProgram(stTimerInfo); });
}
uint32_t TimerManager::getNextNDayClkTimeInSeconds(uint16_t u16Nday) {
    return call(0u, [&](Ops tm) { return tm->getNextNDayClkTimeInSeconds(u16Nday); });
}
int32_t TimerManager::getSleeperState() {
    return call(-1, [](Ops tm) { return tm->getSleeperState(); });
}
void TimerManager::getStClkTime(ST_TIME& time) {
    call([&](Ops tm) { tm->getStClkTime(time); });
}
void TimerManager::getStOnTime(ST_TIME& time) {
    call([&](Ops tm) { tm->getStOnTime(time); });
}
int32_t TimerManager::getTimeZone() {
    return call(-1, [](Ops tm) { return tm->getTimeZone(); });
}
bool TimerManager::isEpgScheduleRecordRemiderExist(int32_t secFromNow) {
    return call(false, [&](Ops tm) { return tm->isEpgScheduleRecordRemiderExist(secFromNow); });
}
int32_t TimerManager::isEpgTimerSettingValid(EPG_EVENT_TIMER_INFO stEPGEvent) {
    return call(-1, [&](Ops tm) { return tm->isEpgTimerSettingValid(stEPGEvent); });
}
bool TimerManager::isTimeFormat12Hrs() {
    // The one bool operation here whose fallback is true: a client without a connection reports
    // the 12-hour format.
    return call(true, [](Ops tm) { return tm->isTimeFormat12Hrs(); });
}
bool TimerManager::setLinuxTimeSource(int32_t source) {
    // Not connected, nothing was set: false, not the success a fixed true would claim.
    return call(false, [&](Ops tm) { return tm->setLinuxTimeSource(source); });
}
int32_t TimerManager::getLinuxTimeSource() {
    return call(-1, [](Ops tm) { return tm->getLinuxTimeSource(); });
}
void TimerManager::setClkTime(ST_TIME time, bool bSave) {
    call([&](Ops tm) { tm->setClkTime(time, bSave); });
}
void TimerManager::setTimeFormat12Hrs() {
    call([](Ops tm) { tm->setTimeFormat12Hrs(); });
}
void TimerManager::setTimeFormat24Hrs() {
    call([](Ops tm) { tm->setTimeFormat24Hrs(); });
}
void TimerManager::setTimeZone(int32_t timezone, bool bSave) {
    call([&](Ops tm) { tm->setTimeZone(timezone, bSave); });
}
void TimerManager::getOffModeStatus(ST_TIME& stTime, int32_t& enTimerPeriod) {
    call([&](Ops tm) { tm->getOffModeStatus(stTime, enTimerPeriod); });
}
void TimerManager::setOffModeStatus(const ST_TIME& stTime, int32_t enTimerPeriod, bool bSave) {
    call([&](Ops tm) { tm->setOffModeStatus(stTime, enTimerPeriod, bSave); });
}
void TimerManager::getUTCTimeOffset(int32_t& s32OffsetTime, int32_t& s32NextOffsetTime,
                                    uint32_t& u32NextTimeOfChange) {
    // The first two results have the same type, so swapping them would still compile; the order
    // must match the interface's.
    call([&](Ops tm) { tm->getUTCTimeOffset(s32OffsetTime, s32NextOffsetTime, u32NextTimeOfChange); });
}
void TimerManager::getOnTime(ST_TIME& stTime, int32_t& enTimerPeriod, TimerOnTimeTvDes& stOnTimeTvDesc,
                             int32_t& enBootMode) {
    // Four results come back through references, and none is touched without a connection. Callers
    // that cannot rule that out set them beforehand.
    call([&](Ops tm) { tm->getOnTime(stTime, enTimerPeriod, stOnTimeTvDesc, enBootMode); });
}
void TimerManager::setOnTime(const ST_TIME& stTime, int32_t enTimerPeriod, const TimerOnTimeTvDes& stOnTimeTvDesc,
                             bool bSave, bool boot_setup, int32_t enEpgTimerActionMode) {
    // bSave and boot_setup are neighbouring bools, and the period and action mode are both
    // int32_t, so a mixed-up order would pass the compiler unnoticed.
    call([&](Ops tm) {
        tm->setOnTime(stTime, enTimerPeriod, stOnTimeTvDesc, bSave, boot_setup, enEpgTimerActionMode);
    });
}
void TimerManager::setSleepModeTime(int32_t enSleepTimeState) {
    call([&](Ops tm) { tm->setSleepModeTime(enSleepTimeState); });
}
void TimerManager::setSleepTime(int32_t minutesTime) {
    call([&](Ops tm) { tm->setSleepTime(minutesTime); });
}
uint8_t TimerManager::getSleepModeTime() {
    // The fallback is spelled uint8_t{0} so that it has the method's return type; a plain 0 would
    // be an int.
    return call(uint8_t{0}, [](Ops tm) { return tm->getSleepModeTime(); });
}
bool TimerManager::deletePastEpgTimer() {
    return call(false, [](Ops tm) { return tm->deletePastEpgTimer(); });
}
bool TimerManager::execEpgTimerAction() {
    return call(false, [](Ops tm) { return tm->execEpgTimerAction(); });
}
void TimerManager::disablePowerOffMode(int32_t offTimerMode) {
    call([&](Ops tm) { tm->disablePowerOffMode(offTimerMode); });
}
int32_t TimerManager::getRtcClock() {
    return call(-1, [](Ops tm) { return tm->getRtcClock(); });
}
int32_t TimerManager::getClockOffset() {
    return call(-1, [](Ops tm) { return tm->getClockOffset(); });
}
void TimerManager::setDebugMode(bool mode) {
    call([&](Ops tm) { tm->setDebugMode(mode); });
}
void TimerManager::setDaylightSavingState(bool flag) {
    call([&](Ops tm) { tm->setDaylightSavingState(flag); });
}
bool TimerManager::getDaylightSavingState() {
    return call(false, [](Ops tm) { return tm->getDaylightSavingState(); });
}

}  // namespace android
