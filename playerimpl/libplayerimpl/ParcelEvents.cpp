// The IPlayerImplClient events that carry a parcel, on all three sides. The
// stub hands the request itself, positioned behind the token, to the event
// method; the client hands that parcel alone to its listener.
//
// Codes 3, 4 and 46 carry an event record and ext2. The record never travels
// as an address: the service gives the record itself (PlayerImplEvents.h),
// whose values, with ext2, make up obj; the proxy sends them behind the token,
// so the bytes are the record's values field by field, then ext2.
#include "playerimpl/IPlayerImplClient.h"
#include "playerimpl/PlayerImpl.h"
#include "playerimpl/PlayerImplEvents.h"
#include "playerimpl/PlayerImplWire.h"
#include "serviceclient/Wire.h"

namespace android {

namespace {
using Codes = IPlayerImplClientCodes;

void sendPayload(const sp<IBinder>& remote, uint32_t code, const Parcel& obj) {
    Parcel data, reply;
    data.writeInterfaceToken(IPlayerImplClient::descriptor);
    if (obj.dataSize() > 0) data.appendFrom(&obj, 0, obj.dataSize());
    remote->transact(code, data, &reply, 0);
}

template <typename Record, typename Write>
void postRecord(Parcel& obj, const Record& record, int32_t ext2, Write write) {
    write(obj, record);
    wire::writeInt32(obj, ext2);
    obj.setDataPosition(0);
}
}  // namespace

void BpPlayerImplClient::PostEvent_AtvAutoTuning(int32_t, int32_t, const Parcel& obj) {
    sendPayload(remote(), Codes::EVENT_ATV_AUTO_TUNING_SCAN_INFO, obj);
}

void BpPlayerImplClient::PostEvent_ManualTuning(int32_t, int32_t, const Parcel& obj) {
    sendPayload(remote(), Codes::EVENT_ATV_MANUAL_TUNING_SCAN_INFO, obj);
}

void BpPlayerImplClient::PostEvent_HbbtvEvent(int32_t, int32_t, const Parcel& obj) {
    sendPayload(remote(), Codes::EVENT_HBBTV_UI_EVENT, obj);
}

// obj is the whole request, token first, as the service composed it.
void BpPlayerImplClient::PostEvent_DtvAutoTuning(int32_t, int32_t, const Parcel& obj) {
    Parcel reply;
    const wire::CallOutcome outcome(remote()->transact(Codes::EVENT_DTV_AUTO_TUNING_SCAN_INFO, obj, &reply, 0));
}

status_t BnPlayerImplClient::onTransact_PostEvent_AtvAutoTuning(const Parcel& data, Parcel*) {
    PostEvent_AtvAutoTuning(0, 0, data);
    return NO_ERROR;
}

status_t BnPlayerImplClient::onTransact_PostEvent_ManualTuning(const Parcel& data, Parcel*) {
    PostEvent_ManualTuning(0, 0, data);
    return NO_ERROR;
}

status_t BnPlayerImplClient::onTransact_PostEvent_DtvAutoTuning(const Parcel& data, Parcel*) {
    PostEvent_DtvAutoTuning(0, 0, data);
    return NO_ERROR;
}

status_t BnPlayerImplClient::onTransact_PostEvent_HbbtvEvent(const Parcel& data, Parcel*) {
    PostEvent_HbbtvEvent(0, 0, data);
    return NO_ERROR;
}

// ---- the client's side: the parcel alone reaches the listener

// Taken in and dropped: the listener has no three-integer notify.
void PlayerImpl::notify(int32_t, int32_t, int32_t) {
    serviceclient::forwardEvent(mLock, mListener, [](const sp<PlayerImplListener>&) {});
}

void PlayerImpl::notify(int32_t nEvt, const Parcel& obj) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->notify(nEvt, obj); });
}

void PlayerImpl::PostEvent_AtvAutoTuning(int32_t, int32_t, const Parcel& obj) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_AtvAutoTuning(obj); });
}

void PlayerImpl::PostEvent_ManualTuning(int32_t, int32_t, const Parcel& obj) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_ManualTuning(obj); });
}

void PlayerImpl::PostEvent_DtvAutoTuning(int32_t, int32_t, const Parcel& obj) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_DtvAutoTuning(obj); });
}

void PlayerImpl::PostEvent_HbbtvEvent(int32_t, int32_t, const Parcel& obj) {
    serviceclient::forwardEvent(mLock, mListener, [&](const sp<PlayerImplListener>& l) { l->PostEvent_HbbtvEvent(obj); });
}

// ---- the service's side: the records themselves

void postAtvAutoTuning(const sp<IPlayerImplClient>& client, const stAtvEventScan& scan, int32_t ext2) {
    Parcel obj;
    postRecord(obj, scan, ext2, writeRecord_stAtvEventScan);
    client->PostEvent_AtvAutoTuning(0, ext2, obj);
}

void postManualTuning(const sp<IPlayerImplClient>& client, const stAtvEventScan& scan, int32_t ext2) {
    Parcel obj;
    postRecord(obj, scan, ext2, writeRecord_stAtvEventScan);
    client->PostEvent_ManualTuning(0, ext2, obj);
}

void postHbbtvEvent(const sp<IPlayerImplClient>& client, const stHbbtvEventInfo& info, int32_t ext2) {
    Parcel obj;
    postRecord(obj, info, ext2, writeRecord_stHbbtvEventInfo);
    client->PostEvent_HbbtvEvent(0, ext2, obj);
}

void postDtvAutoTuning(const sp<IPlayerImplClient>& client, const int32_t* values, size_t count) {
    Parcel obj;
    obj.writeInterfaceToken(IPlayerImplClient::descriptor);
    for (size_t i = 0; i < count; ++i) wire::writeInt32(obj, values[i]);
    obj.setDataPosition(0);
    client->PostEvent_DtvAutoTuning(0, 0, obj);
}

}  // namespace android
