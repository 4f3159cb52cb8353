// ScanManagerImpl: lookup, connect and events by the shared client pattern;
// each scan operation forwards to the service unchanged.
#include "scanmanagerimpl/ScanManagerImpl.h"

#include <binder/IPCThreadState.h>

namespace android {

namespace {
// Gives an application a local object for a scan manager that is reached over binder. connect()
// looks the service up and has the shared client code set up an object whose mScanManagerImpl
// holds the remote interface. Each operation takes its own strong reference from that holder,
// calls through it, and gives a neutral answer when the holder is empty. Events come the other way
// and go to the listener last set. The cached service, its death notifier and the lock are static,
// so the clients of a process share them, while holder and listener belong to one client.
const serviceclient::ClientNames kNames = {"ScanManagerImpl", "orvan.ScanManagerImpl"};
}  // namespace

// The heap object is never deleted, so no static destructor ends the lock at process exit while a
// binder thread or a late client may still need it. The two statics below are made the same way.
Mutex& ScanManagerImpl::mLock = *new Mutex();
sp<IScanManagerImplService>& ScanManagerImpl::mScanManagerImplService = *new sp<IScanManagerImplService>();
// A strong reference has to be kept here, because binder holds a death recipient only weakly.
sp<ScanManagerImpl::DeathNotifier>& ScanManagerImpl::mDeathNotifier = *new sp<ScanManagerImpl::DeathNotifier>();

ScanManagerImpl::ScanManagerImpl() {}

ScanManagerImpl::~ScanManagerImpl() {
    // Send queued reference releases at once rather than with the next call.
    IPCThreadState::self()->flushCommands();
    mListener.clear();
    mScanManagerImpl.take();
}

// Returns a reference to the shared cache itself, whose value changes when the service dies. A
// caller that needs a steady value copies it into its own sp, as connect() does.
const sp<IScanManagerImplService>& ScanManagerImpl::getScanManagerImplService() {
    serviceclient::lookUpService(mLock, mScanManagerImplService, mDeathNotifier, kNames);
    return mScanManagerImplService;
}

sp<ScanManagerImpl> ScanManagerImpl::connect() {
    const sp<IScanManagerImplService> service =
        serviceclient::lookUpService(mLock, mScanManagerImplService, mDeathNotifier, kNames);
    // The member pointer tells the shared template which field of the new client is to hold the
    // remote interface.
    return serviceclient::connectClient(service, &ScanManagerImpl::mScanManagerImpl);
}

// An operation already under way keeps its own strong reference, so its interface object stays
// alive until the call returns.
void ScanManagerImpl::disconnect() {
    serviceclient::disconnectClient(mScanManagerImpl, this);
}

// The answer is NO_ERROR for whatever listener is passed. The same lock goes to forwardEvent, so
// replacing a listener and delivering an event are coordinated through it.
status_t ScanManagerImpl::setListener(const sp<ScanManagerImplListener>& listener) {
    serviceclient::replaceListener(mLock, mListener, listener);
    return NO_ERROR;
}

void ScanManagerImpl::PostEvent_Template(int32_t nEvt, int32_t ext1, int32_t ext2) {
    // The lambda captures the arguments by reference, so it is valid only during this call and
    // must not be stored for later delivery. It uses the listener it is handed and does not read
    // mListener itself.
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<ScanManagerImplListener>& l) {
        l->PostEvent_Template(nEvt, ext1, ext2);
    });
}

// Reached from two sides: as an event posted to this client, and from binderDied() with three
// zeros.
void ScanManagerImpl::PostEvent_JqServiceDeadth(int32_t nEvt, int32_t ext1, int32_t ext2) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<ScanManagerImplListener>& l) {
        l->PostEvent_JqServiceDeadth(nEvt, ext1, ext2);
    });
}

void ScanManagerImpl::binderDied(const wp<IBinder>& /*who*/) {
    // The holder is emptied before the listener hears of the death. A listener that calls back at
    // once, say isScanning(), then gets the plain false instead of a call to a dead remote.
    mScanManagerImpl.take();
    PostEvent_JqServiceDeadth(0, 0, 0);
}

ScanManagerImpl::DeathNotifier::~DeathNotifier() {
    // The notifier is already being destroyed, so its pointer may serve here only to end the watch
    // and must not be kept.
    serviceclient::unwatchService(mLock, mScanManagerImplService, this);
}

// This is the death of the shared service, not of one client's remote interface. Only the static
// cache is dropped; the clients' own holders are handled by ScanManagerImpl::binderDied().
void ScanManagerImpl::DeathNotifier::binderDied(const wp<IBinder>& /*who*/) {
    serviceclient::forgetService(mLock, mScanManagerImplService);
}

void ScanManagerImpl::setDebugMode(bool mode) {
    // The pattern of the operations without a result: sm lives for the whole if statement and so
    // keeps the interface alive during the call. With an empty holder the request is dropped and
    // the caller is not told.
    if (const sp<IScanManagerImpl> sm = mScanManagerImpl.get()) sm->setDebugMode(mode);
}

// ---- scan operations

bool ScanManagerImpl::getSmartScanMode() {
    // The pattern of the operations with a result. Holder is read once: if binderDied() empties it
    // after the null check, sm still refers to a live object and the call fails in the proxy, not
    // on a null pointer.
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->getSmartScanMode() : false;
}

bool ScanManagerImpl::isScanning() {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    // False means either that no scan runs or that there is no connection; the caller can't tell
    // the two apart.
    return sm != nullptr ? sm->isScanning() : false;
}

void ScanManagerImpl::setSmartScanMode(bool smartScanMode) {
    if (const sp<IScanManagerImpl> sm = mScanManagerImpl.get()) sm->setSmartScanMode(smartScanMode);
}

bool ScanManagerImpl::UpdateSameProgram(bool bSaveFlag) {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->UpdateSameProgram(bSaveFlag) : false;
}

bool ScanManagerImpl::setAutoTuningEnd() {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->setAutoTuningEnd() : false;
}

bool ScanManagerImpl::setAutoTuningPause() {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->setAutoTuningPause() : false;
}

bool ScanManagerImpl::setAutoTuningResume() {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->setAutoTuningResume() : false;
}

bool ScanManagerImpl::setAutoTuningStart(int32_t eventIntervalMs, int32_t frequencyStart, int32_t frequencyEnds, int32_t autoScanState) {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    // The four values go on in the same order and without a range check here.
    return sm != nullptr ? sm->setAutoTuningStart(eventIntervalMs, frequencyStart, frequencyEnds, autoScanState) : false;
}

void ScanManagerImpl::setManualTuningEnd() {
    if (const sp<IScanManagerImpl> sm = mScanManagerImpl.get()) sm->setManualTuningEnd();
}

bool ScanManagerImpl::setManualTuningStart(int32_t eEventIntervalMs, int32_t frequency, int32_t eMode) {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->setManualTuningStart(eEventIntervalMs, frequency, eMode) : false;
}

void ScanManagerImpl::startNtscDirectTune(int32_t majorNo, int32_t minorNo) {
    if (const sp<IScanManagerImpl> sm = mScanManagerImpl.get()) sm->startNtscDirectTune(majorNo, minorNo);
}

int32_t ScanManagerImpl::getCurrentFrequency() {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    // Without a connection the answer is 0, so 0 must not be taken as a frequency that was read.
    return sm != nullptr ? sm->getCurrentFrequency() : 0;
}

int32_t ScanManagerImpl::getAtvProgramInfo(int32_t command, int32_t programNo) {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->getAtvProgramInfo(command, programNo) : 0;
}

bool ScanManagerImpl::setAtvProgramInfo(int32_t command, int32_t programNo, int32_t parameter) {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->setAtvProgramInfo(command, programNo, parameter) : false;
}

void ScanManagerImpl::getAtvStationName(int32_t programNo, String8& stationName) {
    // Without a connection stationName is not touched and keeps what the caller had in it, so it
    // should be cleared before the call.
    if (const sp<IScanManagerImpl> sm = mScanManagerImpl.get()) sm->getAtvStationName(programNo, stationName);
}

bool ScanManagerImpl::setAtvStationName(int32_t programNo, String8& stationName) {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->setAtvStationName(programNo, stationName) : false;
}

int32_t ScanManagerImpl::getProgramControl(int32_t command, int32_t programNo, int32_t param3) {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->getProgramControl(command, programNo, param3) : 0;
}

bool ScanManagerImpl::setProgramControl(int32_t command, int32_t programNo, int32_t param3) {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->setProgramControl(command, programNo, param3) : false;
}

int32_t ScanManagerImpl::commondCmd(int32_t command, int32_t programNo, int32_t param3) {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->commondCmd(command, programNo, param3) : 0;
}

void ScanManagerImpl::getAtvProgramMiscInfo(int32_t programNo, AtvProgramData& atvdata) {
    // As with the station name, atvdata keeps its earlier contents when there is no connection.
    if (const sp<IScanManagerImpl> sm = mScanManagerImpl.get()) sm->getAtvProgramMiscInfo(programNo, atvdata);
}

bool ScanManagerImpl::setAtvProgramMiscInfo(int32_t programNo, AtvProgramData& atvdata) {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->setAtvProgramMiscInfo(programNo, atvdata) : false;
}

int32_t ScanManagerImpl::getNtscAntenna() {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->getNtscAntenna() : 0;
}

bool ScanManagerImpl::setNtscAntenna(int32_t antenna) {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->setNtscAntenna(antenna) : false;
}

bool ScanManagerImpl::connectDatabase(int32_t db) {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->connectDatabase(db) : false;
}

void ScanManagerImpl::getRegionNetworks(DtvNetworkRegionInfo& infoOut) {
    // infoOut is left as it was when there is no connection.
    if (const sp<IScanManagerImpl> sm = mScanManagerImpl.get()) sm->getRegionNetworks(infoOut);
}

bool ScanManagerImpl::pauseScan() {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->pauseScan() : false;
}

bool ScanManagerImpl::resumeScan() {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->resumeScan() : false;
}

bool ScanManagerImpl::setBandwidth(int32_t enRfChannelBandwidth) {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->setBandwidth(enRfChannelBandwidth) : false;
}

void ScanManagerImpl::startAutoScan() {
    if (const sp<IScanManagerImpl> sm = mScanManagerImpl.get()) sm->startAutoScan();
}

void ScanManagerImpl::startAutoUpdateScan() {
    // The proxy sends this as the same request as startAutoUpdateScanWithType(0) and drops the
    // answer; call that method to learn the result.
    if (const sp<IScanManagerImpl> sm = mScanManagerImpl.get()) sm->startAutoUpdateScan();
}

bool ScanManagerImpl::startFullScan() {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->startFullScan() : false;
}

bool ScanManagerImpl::startManualScan() {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->startManualScan() : false;
}

void ScanManagerImpl::startStandbyScan() {
    if (const sp<IScanManagerImpl> sm = mScanManagerImpl.get()) sm->startStandbyScan();
}

bool ScanManagerImpl::stopScan() {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->stopScan() : false;
}

status_t ScanManagerImpl::_getRegionInfo(const Parcel& request, Parcel* reply) {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    // The parcels pass through unread. DEAD_OBJECT stands for the missing connection, and reply is
    // then left unwritten.
    return sm != nullptr ? sm->_getRegionInfo(request, reply) : DEAD_OBJECT;
}

bool ScanManagerImpl::startAutoUpdateScanWithType(int32_t updateType) {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->startAutoUpdateScanWithType(updateType) : false;
}

int32_t ScanManagerImpl::getDefaultHomingChannelFrequency() {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->getDefaultHomingChannelFrequency() : 0;
}

int32_t ScanManagerImpl::getDefaultNetworkId() {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->getDefaultNetworkId() : 0;
}

void ScanManagerImpl::setCableOperator(int32_t op) {
    if (const sp<IScanManagerImpl> sm = mScanManagerImpl.get()) sm->setCableOperator(op);
}

// symbolRate and networkID are signed 16-bit values, so a larger number wraps before it gets here:
// 40000 arrives as 40000 - 65536 = -25536.
bool ScanManagerImpl::setScanParam(int16_t symbolRate, int32_t enConstellation, int32_t nitFrequency, int32_t endFrequncy, int16_t networkID, bool bEnPersistNitCableInfo) {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->setScanParam(symbolRate, enConstellation, nitFrequency, endFrequncy, networkID, bEnPersistNitCableInfo) : false;
}

bool ScanManagerImpl::startQuickScan() {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->startQuickScan() : false;
}

bool ScanManagerImpl::resolveConflictLcn() {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->resolveConflictLcn() : false;
}

bool ScanManagerImpl::setRegion(String8 countryCode, int16_t primaryRegion, int16_t secondaryRegion, int16_t tertiary) {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    return sm != nullptr ? sm->setRegion(countryCode, primaryRegion, secondaryRegion, tertiary) : false;
}

bool ScanManagerImpl::setDvbsScanParam(const Parcel& request, Parcel* reply) {
    const sp<IScanManagerImpl> sm = mScanManagerImpl.get();
    // The answer is a bool although parcels are passed as in _getRegionInfo. It must not be read
    // as a status, since false would equal NO_ERROR.
    return sm != nullptr ? sm->setDvbsScanParam(request, reply) : false;
}
}  // namespace android
