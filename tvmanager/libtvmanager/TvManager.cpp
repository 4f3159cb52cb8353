// TvManager: lookup, connect and events by the shared client pattern, on a
// process-wide connection that every operation makes by itself when there is
// none.
#include "tvmanager/TvManager.h"

#include <android/log.h>
#include <binder/IPCThreadState.h>

#include <type_traits>

namespace android {

namespace {
// getTvManagerService and connect both hand this pair to lookUpService, so an explicit lookup and
// a connect ask for the same service.
const serviceclient::ClientNames kNames = {"TvManager", "orvan.TvManager"};

// Serialises the two source switches across the process; always taken before
// mLock (which an implicit connect inside a switch takes for its lookup).
Mutex& mSwitchSourceLock = *new Mutex();
}  // namespace

// The client of the most recent connect. connect fills it before the service is contacted, and
// disconnect reads it to find the recipient whose death link has to be undone. It differs from
// mCurrentTvManager, which only getITvManager fills.
serviceclient::OpsSlot<TvManager>& sample = *new serviceclient::OpsSlot<TvManager>();

// The client that an operation created by itself because there was no proxy. An explicit connect()
// does not fill it, so getTvManager answers null after one. The strong reference matters: binder
// keeps death recipients only weakly, so an implicit client needs an owner to go on hearing of
// deaths.
serviceclient::OpsSlot<TvManager>& TvManager::mCurrentTvManager = *new serviceclient::OpsSlot<TvManager>();
// Guards the cached service and also the listeners of the clients. It is not recursive, and an
// operation may connect and so take it for the lookup, so no operation may be called while it is
// held.
Mutex& TvManager::mLock = *new Mutex();
sp<ITvManagerService>& TvManager::mTvManagerService = *new sp<ITvManagerService>();
// Static, unlike the listener: every TvManager object works through this one proxy, and destroying
// an object does not drop it. Like its neighbours it refers to a heap object that nothing here
// deletes, so threads still running at process exit do not meet a destroyed slot.
serviceclient::OpsSlot<ITvManager>& TvManager::mTvManager = *new serviceclient::OpsSlot<ITvManager>();
sp<TvManager::DeathNotifier>& TvManager::mDeathNotifier = *new sp<TvManager::DeathNotifier>();

namespace {

// Runs op on the process's proxy, connecting first when there is none; without
// one, sends nothing and answers the zero value of op's result.
template <typename Op>
auto forward(Op&& op) -> decltype(op(std::declval<const sp<ITvManager>&>())) {
    using Result = decltype(op(std::declval<const sp<ITvManager>&>()));
    // The local strong reference keeps the proxy alive for the whole of op, even if another thread
    // disconnects or a death empties the slot in the meantime. When the slot is empty this makes
    // one connection attempt, and since a failed attempt stores no proxy, the next operation tries
    // again.
    const sp<ITvManager> tv = TvManager::getITvManager();
    if (tv == nullptr) {
        // The branch is chosen at compile time because Result{} cannot be formed as a return value
        // for void. For the others it gives false for bool, 0 for the integers, a null pointer for
        // setVelaCommonCommand and an empty String8 for getEnvironment.
        if constexpr (std::is_void_v<Result>) return;
        else return Result{};
    }
    return op(tv);
}

}  // namespace

// Does no connecting; a bare object has neither a listener nor a proxy of its own. Clients come
// from connect.
TvManager::TvManager() {}

// Leaves the process-wide proxy alone, since other clients and the implicit operations may still
// be using it. Ending the connection takes an explicit disconnect().
TvManager::~TvManager() {
    // Send queued reference releases at once rather than with the next call.
    IPCThreadState::self()->flushCommands();
    mListener.clear();
}

const sp<ITvManagerService>& TvManager::getTvManagerService() {
    serviceclient::lookUpService(mLock, mTvManagerService, mDeathNotifier, kNames);
    // A reference to the shared static, which a later lookup or a death may change under the
    // caller; connect works on its own strong copy instead.
    return mTvManagerService;
}

// Publishes a new client in sample, looks up the service, asks it for a proxy, stores that for the
// whole process and finally links the client to the proxy's death. It returns null when the
// service is not found or gives no proxy. Existing clients stay valid objects, but from then on
// their operations go through the new proxy as well.
sp<TvManager> TvManager::connect() {
    const sp<TvManager> c = new TvManager();
    sample.set(c);
    const sp<ITvManagerService> service =
        serviceclient::lookUpService(mLock, mTvManagerService, mDeathNotifier, kNames);
    if (service == nullptr) {
        // Withdraws the client only if it is still the one in the slot. If thread A stored a and
        // thread B then stored b, a failure in A compares b with a, finds them different and
        // leaves b where it is.
        sample.takeIf([&](const sp<TvManager>& s) { return s == c; });
        return nullptr;
    }
    // The later connect's proxy replaces an earlier one.
    const sp<ITvManager> ops = service->connect(c);
    // Stored before the null test, so a connect that the service answers with null also leaves the
    // slot empty. The next operation then starts a fresh attempt through getITvManager.
    mTvManager.set(ops);
    if (ops == nullptr) {
        sample.takeIf([&](const sp<TvManager>& s) { return s == c; });
        return nullptr;
    }
    // Comes after the proxy is stored, so that a death reported from here on finds it in the slot
    // and binderDied can match and remove it. The client itself is the recipient, the same object
    // that disconnect has to name when it unlinks.
    ops->asBinder()->linkToDeath(c, nullptr, 0);
    return c;
}

// Works on the process's connection, whichever object it is called on. A later operation connects
// again by itself, so this does not shut the client down for good.
void TvManager::disconnect() {
    // Taking the proxy out in one step settles concurrent calls: one thread gets it and tells the
    // service, another finds null and returns without sending anything. The local reference keeps
    // it alive for the two calls below.
    const sp<ITvManager> ops = mTvManager.take();
    if (ops == nullptr) return;
    ops->disconnect();
    const sp<TvManager> linked = sample.get();
    // With the link removed, the service process ending after a deliberate disconnect is not
    // reported to this client as a death.
    if (linked != nullptr) ops->asBinder()->unlinkToDeath(linked);
}

// The entry to the connection for the operations in this file, by way of forward. The result is
// null if no connection could be made, so callers have to test it.
sp<ITvManager> TvManager::getITvManager() {
    sp<ITvManager> tv = mTvManager.get();
    if (tv != nullptr) return tv;
    // connect returns the client, not the proxy, hence the second read of mTvManager below. On
    // failure it returns null, and that null replaces any implicit client kept from before.
    mCurrentTvManager.set(connect());
    return mTvManager.get();
}

sp<TvManager> TvManager::getTvManager() {
    // Gives access to the implicit client, for example to set a listener on it. Null until an
    // operation has connected by itself, and again after the death of the current proxy.
    return mCurrentTvManager.get();
}

status_t TvManager::setListener(const sp<TvManagerListener>& listener) {
    // The listener belongs to this one object although the proxy is shared. Events reach the
    // listener of the client they are delivered to, so an implicit client without a listener of
    // its own does not pass them to that of another client.
    serviceclient::replaceListener(mLock, mListener, listener);
    return NO_ERROR;
}

// The argument is used twice, as the name of the method defined and as the listener's method
// called. TV_FORWARD_EVENT(PostEvent_PopupDialog) defines TvManager::PostEvent_PopupDialog, which
// calls l->PostEvent_PopupDialog with the same three numbers. A new event therefore needs the same
// name and signature in both classes, plus a line in the list.
#define TV_FORWARD_EVENT(event)                                                                  \
    void TvManager::event(int32_t nEvt, int32_t ext1, int32_t ext2) {                            \
        serviceclient::forwardEvent(mLock, mListener,                                            \
                                    [&](const sp<TvManagerListener>& l) { l->event(nEvt, ext1, ext2); }); \
    }
TV_FORWARD_EVENT(notify)
TV_FORWARD_EVENT(PostEvent_DtvReadyPopupDialog)
TV_FORWARD_EVENT(PostEvent_ScartMuteOsdMode)
TV_FORWARD_EVENT(PostEvent_SignalUnlock)
TV_FORWARD_EVENT(PostEvent_SignalLock)
TV_FORWARD_EVENT(PostEvent_UnityEvent)
TV_FORWARD_EVENT(PostEvent_ScreenSaverMode)
TV_FORWARD_EVENT(PostEvent_PopupDialog)
TV_FORWARD_EVENT(PostEvent_JqServiceDeadth)
TV_FORWARD_EVENT(PostEvent_4k2kHDMIDisablePip)
TV_FORWARD_EVENT(PostEvent_4k2kHDMIDisablePop)
TV_FORWARD_EVENT(PostEvent_4k2kHDMIDisableDualView)
TV_FORWARD_EVENT(PostEvent_4k2kHDMIDisableTravelingMode)
#undef TV_FORWARD_EVENT

void TvManager::binderDied(const wp<IBinder>& who) {
    // A proxy that a later connect replaced may die too: it must not take
    // the live connection with it.
    if (mTvManager.takeIf([&](const sp<ITvManager>& ops) { return ops->asBinder().get() == who.unsafe_get(); }))
        mCurrentTvManager.take();
    // Posted whether or not the dead proxy was the current one. Say client A got proxy P1 and
    // client B later P2: when P1 dies, the slot holds P2 and is kept, yet A's listener is still
    // told. When the current proxy dies, the slot is already empty at this point, so an operation
    // called from the handler connects anew.
    PostEvent_JqServiceDeadth(0, 0, 0);
}

TvManager::DeathNotifier::~DeathNotifier() {
    // Hands over this notifier along with the cached service it was watching, both under the lock
    // that the lookup uses.
    serviceclient::unwatchService(mLock, mTvManagerService, this);
}

void TvManager::DeathNotifier::binderDied(const wp<IBinder>& /*who*/) {
    // Touches only the cached service. The process's proxy is handled by TvManager::binderDied,
    // which receives its own notice.
    serviceclient::forgetService(mLock, mTvManagerService);
}

// ---- source switching: one at a time, the debug line before any wait

bool TvManager::setInputSource(int32_t eInputSrc) {
    // Both overloads print the same text, so the log alone does not tell which of them was called.
    __android_log_print(ANDROID_LOG_DEBUG, "TvManager", "TvManager setInputSource1111\n");
    // Held until the method returns, through a possible connect and the remote call itself. A
    // second switch on another thread, by either overload, starts only after the first has its
    // answer.
    Mutex::Autolock _l(mSwitchSourceLock, nullptr, nullptr, 0);
    return forward([&](const sp<ITvManager>& tv) { return tv->setInputSource(eInputSrc); });
}

bool TvManager::setInputSource(int32_t eInputSrc, bool bWriteDB, bool bUpdateLock, bool bLock) {
    __android_log_print(ANDROID_LOG_DEBUG, "TvManager", "TvManager setInputSource1111\n");
    Mutex::Autolock _l(mSwitchSourceLock, nullptr, nullptr, 0);
    return forward([&](const sp<ITvManager>& tv) { return tv->setInputSource(eInputSrc, bWriteDB, bUpdateLock, bLock); });
}

// ---- every other operation: forwarded unchanged

bool TvManager::disablePowerOnLogo() {
    return forward([&](const sp<ITvManager>& tv) { return tv->disablePowerOnLogo(); });
}

bool TvManager::disablePowerOnMusic() {
    return forward([&](const sp<ITvManager>& tv) { return tv->disablePowerOnMusic(); });
}

void TvManager::disableScartOutRgb() {
    forward([&](const sp<ITvManager>& tv) { tv->disableScartOutRgb(); });
}

bool TvManager::enablePowerOnLogo(int32_t powerOnLogoMode) {
    return forward([&](const sp<ITvManager>& tv) { return tv->enablePowerOnLogo(powerOnLogoMode); });
}

bool TvManager::enablePowerOnMusic() {
    return forward([&](const sp<ITvManager>& tv) { return tv->enablePowerOnMusic(); });
}

void TvManager::enableScartOutRgb() {
    forward([&](const sp<ITvManager>& tv) { tv->enableScartOutRgb(); });
}

void TvManager::enterSleepMode(bool bMode, bool bNoSignalPwDn) {
    forward([&](const sp<ITvManager>& tv) { tv->enterSleepMode(bMode, bNoSignalPwDn); });
}

int32_t TvManager::getCurrentInputSource() {
    // Without a connection the answer is 0, the zero value of the result type, and not -1.
    return forward([&](const sp<ITvManager>& tv) { return tv->getCurrentInputSource(); });
}

void TvManager::getSourceList(int32_t* SrctableOut) {
    // No length travels with the pointer, so the caller's array must be large enough for whatever
    // the proxy writes. Without a connection it is left as it was.
    forward([&](const sp<ITvManager>& tv) { tv->getSourceList(SrctableOut); });
}

void TvManager::getSystemBoardName(String8& BoardNameOut) {
    // The name comes back through the reference; a caller that may be without a connection starts
    // from a known string, as this method returns no status.
    forward([&](const sp<ITvManager>& tv) { tv->getSystemBoardName(BoardNameOut); });
}

int32_t TvManager::getSystemCurrentGammaTableNo() {
    return forward([&](const sp<ITvManager>& tv) { return tv->getSystemCurrentGammaTableNo(); });
}

void TvManager::getSystemPanelName(String8& PanelNameOut) {
    forward([&](const sp<ITvManager>& tv) { tv->getSystemPanelName(PanelNameOut); });
}

void TvManager::getSystemSoftwareVersion(String8& SWVersionOut) {
    forward([&](const sp<ITvManager>& tv) { tv->getSystemSoftwareVersion(SWVersionOut); });
}

int32_t TvManager::getSystemTotalGammaTableNo() {
    return forward([&](const sp<ITvManager>& tv) { return tv->getSystemTotalGammaTableNo(); });
}

void TvManager::getTvInfo(TvTypeInfo& TvinfoOut) {
    forward([&](const sp<ITvManager>& tv) { tv->getTvInfo(TvinfoOut); });
}

bool TvManager::isTvBootFinished() {
    return forward([&](const sp<ITvManager>& tv) { return tv->isTvBootFinished(); });
}

bool TvManager::isUsbUpgradeFileValid() {
    return forward([&](const sp<ITvManager>& tv) { return tv->isUsbUpgradeFileValid(); });
}

bool TvManager::isUsbUpgradeFileValid(String8 Filename) {
    // The file name is this call's own copy and the lambda only refers to it. That holds because
    // forward runs the lambda before it returns.
    return forward([&](const sp<ITvManager>& tv) { return tv->isUsbUpgradeFileValid(Filename); });
}

void TvManager::playPowerOffMusic(String8 path, int32_t timer_us) {
    forward([&](const sp<ITvManager>& tv) { tv->playPowerOffMusic(path, timer_us); });
}

bool TvManager::processTvAsyncCommand() {
    return forward([&](const sp<ITvManager>& tv) { return tv->processTvAsyncCommand(); });
}

void TvManager::rebootSystem() {
    // Nothing is returned, so the caller does not learn whether the request was sent or dropped
    // for want of a connection.
    forward([&](const sp<ITvManager>& tv) { tv->rebootSystem(); });
}

void TvManager::prepareReboot() {
    forward([&](const sp<ITvManager>& tv) { tv->prepareReboot(); });
}

bool TvManager::resetForPramoUpgrade(String8 Filename) {
    return forward([&](const sp<ITvManager>& tv) { return tv->resetForPramoUpgrade(Filename); });
}

bool TvManager::resetForNandUpgrade() {
    return forward([&](const sp<ITvManager>& tv) { return tv->resetForNandUpgrade(); });
}

bool TvManager::resetForNetworkUpgrade() {
    return forward([&](const sp<ITvManager>& tv) { return tv->resetForNetworkUpgrade(); });
}

bool TvManager::resetToFactoryDefault() {
    return forward([&](const sp<ITvManager>& tv) { return tv->resetToFactoryDefault(); });
}

void TvManager::resetPostEvent() {
    forward([&](const sp<ITvManager>& tv) { tv->resetPostEvent(); });
}

void TvManager::enterStrMode() {
    forward([&](const sp<ITvManager>& tv) { tv->enterStrMode(); });
}

void TvManager::exitStrMode() {
    forward([&](const sp<ITvManager>& tv) { tv->exitStrMode(); });
}

bool TvManager::sendStrCommand(int32_t eCmd, int32_t wParam, int32_t lParam) {
    return forward([&](const sp<ITvManager>& tv) { return tv->sendStrCommand(eCmd, wParam, lParam); });
}

bool TvManager::setVideoMute(bool bScreenMute, int32_t enColor, int32_t screenUnMuteTime, int32_t eSrcType) {
    return forward([&](const sp<ITvManager>& tv) { return tv->setVideoMute(bScreenMute, enColor, screenUnMuteTime, eSrcType); });
}

void TvManager::setLanguage(int32_t enLanguage) {
    forward([&](const sp<ITvManager>& tv) { tv->setLanguage(enLanguage); });
}

int32_t TvManager::getCurrentDtvRoute() {
    return forward([&](const sp<ITvManager>& tv) { return tv->getCurrentDtvRoute(); });
}

bool TvManager::updateCustomerIniFile(String8& Keycode, String8& KeyValue) {
    // Both strings are passed on as modifiable references, not as copies, so any change the proxy
    // makes to them shows in the caller's variables.
    return forward([&](const sp<ITvManager>& tv) { return tv->updateCustomerIniFile(Keycode, KeyValue); });
}

bool TvManager::updatePanelIniFile(String8& Keycode, String8& KeyValue) {
    return forward([&](const sp<ITvManager>& tv) { return tv->updatePanelIniFile(Keycode, KeyValue); });
}

int16_t TvManager::getDefaultDisplay() {
    return forward([&](const sp<ITvManager>& tv) { return tv->getDefaultDisplay(); });
}

bool TvManager::setDefaultDisplay(int16_t defaultDisplay) {
    return forward([&](const sp<ITvManager>& tv) { return tv->setDefaultDisplay(defaultDisplay); });
}

bool TvManager::resetForUsbUpgrade(TvUsbUpgradeCfg upgradeCfg) {
    return forward([&](const sp<ITvManager>& tv) { return tv->resetForUsbUpgrade(upgradeCfg); });
}

int32_t TvManager::getCurrentLanguageIndex(String8& languageCode) {
    return forward([&](const sp<ITvManager>& tv) { return tv->getCurrentLanguageIndex(languageCode); });
}

int32_t TvManager::getRoutePathDtvType(uint8_t index) {
    return forward([&](const sp<ITvManager>& tv) { return tv->getRoutePathDtvType(index); });
}

void TvManager::setDebugMode(bool mode) {
    forward([&](const sp<ITvManager>& tv) { tv->setDebugMode(mode); });
}

bool TvManager::setEnvironment(String8 name, String8 value) {
    return forward([&](const sp<ITvManager>& tv) { return tv->setEnvironment(name, value); });
}

String8 TvManager::getEnvironment(String8 name) {
    // An empty string is also what comes back when there is no connection.
    return forward([&](const sp<ITvManager>& tv) { return tv->getEnvironment(name); });
}

bool TvManager::setGpioDeviceStatus(int32_t pinId, bool enable) {
    return forward([&](const sp<ITvManager>& tv) { return tv->setGpioDeviceStatus(pinId, enable); });
}

int32_t TvManager::getGpioDeviceStatus(int pinId) {
    return forward([&](const sp<ITvManager>& tv) { return tv->getGpioDeviceStatus(pinId); });
}

int32_t TvManager::getFrcVersion() {
    return forward([&](const sp<ITvManager>& tv) { return tv->getFrcVersion(); });
}

int32_t TvManager::startOrcaFirmwareUpgrade(String8 fileName) {
    return forward([&](const sp<ITvManager>& tv) { return tv->startOrcaFirmwareUpgrade(fileName); });
}

bool TvManager::readFromSpiFlashByBank(uint8_t u8Bank, uint8_t* pu8Buffer, uint32_t u32Size) {
    // The ByBank calls take the buffer before the size, while the ByAddr calls take the size
    // before the buffer. Each must keep the order of its counterpart in the interface.
    return forward([&](const sp<ITvManager>& tv) { return tv->readFromSpiFlashByBank(u8Bank, pu8Buffer, u32Size); });
}

bool TvManager::readFromSpiFlashByAddr(uint32_t u32FlashAddr, uint32_t u32ReadSize, uint8_t* pu8Readbuffer) {
    return forward([&](const sp<ITvManager>& tv) { return tv->readFromSpiFlashByAddr(u32FlashAddr, u32ReadSize, pu8Readbuffer); });
}

bool TvManager::writeToSpiFlashByBank(uint8_t u8Bank, const uint8_t* pu8Buffer, uint32_t u32Size) {
    // The buffer is read-only here, whereas writeToSpiFlashByAddr takes a modifiable pointer; the
    // types follow the interface.
    return forward([&](const sp<ITvManager>& tv) { return tv->writeToSpiFlashByBank(u8Bank, pu8Buffer, u32Size); });
}

bool TvManager::writeToSpiFlashByAddr(uint32_t u32FlashAddr, uint32_t u32WriteSize, uint8_t* pu8Writebuffer) {
    return forward([&](const sp<ITvManager>& tv) { return tv->writeToSpiFlashByAddr(u32FlashAddr, u32WriteSize, pu8Writebuffer); });
}

bool TvManager::readFromFlashByBank(uint8_t u8Bank, uint8_t* pu8Buffer, uint32_t u32Size) {
    return forward([&](const sp<ITvManager>& tv) { return tv->readFromFlashByBank(u8Bank, pu8Buffer, u32Size); });
}

bool TvManager::writeToFlashByBank(uint8_t u8Bank, const uint8_t* pu8Buffer, uint32_t u32Size) {
    return forward([&](const sp<ITvManager>& tv) { return tv->writeToFlashByBank(u8Bank, pu8Buffer, u32Size); });
}

bool TvManager::readFromFlashByAddr(uint32_t u32FlashAddr, uint32_t u32ReadSize, uint8_t* pu8Readbuffer) {
    return forward([&](const sp<ITvManager>& tv) { return tv->readFromFlashByAddr(u32FlashAddr, u32ReadSize, pu8Readbuffer); });
}

bool TvManager::writeToFlashByAddr(uint32_t u32FlashAddr, uint32_t u32WriteSize, uint8_t* pu8Writebuffer) {
    return forward([&](const sp<ITvManager>& tv) { return tv->writeToFlashByAddr(u32FlashAddr, u32WriteSize, pu8Writebuffer); });
}

bool TvManager::readFromEeprom(uint16_t u16Index, uint8_t* pu8Buffer, uint16_t u16Size) {
    // Index and size are 16 bits wide, unlike the 32-bit sizes of the flash calls, so one call
    // covers at most 65535 bytes.
    return forward([&](const sp<ITvManager>& tv) { return tv->readFromEeprom(u16Index, pu8Buffer, u16Size); });
}

bool TvManager::writeToEeprom(uint16_t u16Index, uint8_t* pu8Buffer, uint16_t u16Size) {
    return forward([&](const sp<ITvManager>& tv) { return tv->writeToEeprom(u16Index, pu8Buffer, u16Size); });
}

uint8_t TvManager::getSarAdcLevel(uint8_t channelid) {
    return forward([&](const sp<ITvManager>& tv) { return tv->getSarAdcLevel(channelid); });
}

bool TvManager::getVelaInterfaceCommand(String8& cmd) {
    return forward([&](const sp<ITvManager>& tv) { return tv->getVelaInterfaceCommand(cmd); });
}

bool TvManager::setVelaInterfaceCommand(String8 cmd) {
    return forward([&](const sp<ITvManager>& tv) { return tv->setVelaInterfaceCommand(cmd); });
}

void TvManager::enableI2c(int32_t gId) {
    forward([&](const sp<ITvManager>& tv) { tv->enableI2c(gId); });
}

void TvManager::disableI2c(int32_t gId) {
    forward([&](const sp<ITvManager>& tv) { tv->disableI2c(gId); });
}

bool TvManager::setEnvironmentPowerOnLogoMode(int32_t eLogoMode) {
    return forward([&](const sp<ITvManager>& tv) { return tv->setEnvironmentPowerOnLogoMode(eLogoMode); });
}

int32_t TvManager::getEnvironmentPowerOnLogoMode() {
    return forward([&](const sp<ITvManager>& tv) { return tv->getEnvironmentPowerOnLogoMode(); });
}

bool TvManager::setEnvironmentPowerOnMusicMode(int32_t eMusicMode) {
    return forward([&](const sp<ITvManager>& tv) { return tv->setEnvironmentPowerOnMusicMode(eMusicMode); });
}

int32_t TvManager::getEnvironmentPowerOnMusicMode() {
    return forward([&](const sp<ITvManager>& tv) { return tv->getEnvironmentPowerOnMusicMode(); });
}

void TvManager::disableVelaIr() {
    forward([&](const sp<ITvManager>& tv) { tv->disableVelaIr(); });
}

void TvManager::set_source(int32_t intdestsource) {
    // Goes straight to forward without mSwitchSourceLock, so it does not wait for a setInputSource
    // in progress.
    forward([&](const sp<ITvManager>& tv) { tv->set_source(intdestsource); });
}

int32_t TvManager::get_source() {
    return forward([&](const sp<ITvManager>& tv) { return tv->get_source(); });
}

int16_t* TvManager::setVelaCommonCommand(String8 interfaceCommand, int32_t& datalength) {
    // Returns null without a connection and then leaves datalength as the caller set it. Otherwise
    // the pointer leads to a block owned by the calling thread, which that thread's next call
    // overwrites: copy the values before calling again. The proxy sets datalength to the number of
    // values read, at most 256, so a reply that announces 300 comes back as 256.
    return forward([&](const sp<ITvManager>& tv) { return tv->setVelaCommonCommand(interfaceCommand, datalength); });
}

uint8_t TvManager::getCurrentMainInputSource() {
    return forward([&](const sp<ITvManager>& tv) { return tv->getCurrentMainInputSource(); });
}

uint8_t TvManager::getCurrentSubInputSource() {
    return forward([&](const sp<ITvManager>& tv) { return tv->getCurrentSubInputSource(); });
}

bool TvManager::isSignalStable(int32_t inputSource) {
    return forward([&](const sp<ITvManager>& tv) { return tv->isSignalStable(inputSource); });
}

uint8_t TvManager::setChannel(uint16_t u16channelnum, bool bcheckblock) {
    return forward([&](const sp<ITvManager>& tv) { return tv->setChannel(u16channelnum, bcheckblock); });
}

bool TvManager::isSupportModule(int32_t module) {
    return forward([&](const sp<ITvManager>& tv) { return tv->isSupportModule(module); });
}

int TvManager::executeShellCmd(String8 cmd) {
    // The 0 returned without a connection is the zero value of int, produced without the command
    // having been sent.
    return forward([&](const sp<ITvManager>& tv) { return tv->executeShellCmd(cmd); });
}

void TvManager::getCompilerFlag(String8 flag, String8& value) {
    // flag goes in as a copy and value comes back through the reference, unchanged if there is no
    // connection.
    forward([&](const sp<ITvManager>& tv) { tv->getCompilerFlag(flag, value); });
}

void TvManager::setDPMSWakeUpEnable(bool bEnable) {
    forward([&](const sp<ITvManager>& tv) { tv->setDPMSWakeUpEnable(bEnable); });
}

}  // namespace android
