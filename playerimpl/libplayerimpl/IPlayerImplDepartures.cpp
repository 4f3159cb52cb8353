// The IPlayerImpl cases that do not follow the common rules: the audio tracks,
// whose count travels before two other values, and the route changes, which
// answer with the unlock that follows them.
#include "playerimpl/IPlayerImpl.h"
#include "playerimpl/PlayerImplWire.h"
#include "serviceclient/Wire.h"

namespace android {

namespace {
enum { DTV_GET_AUDIO_INFO = 41 };
}  // namespace

// audLangNum, currentAudioIndex, currentChannelMode, then audLangNum tracks.
// No more tracks are sent than the record holds.
static void writeDtvAudioInfo(Parcel& p, const DtvAudioInfo& info) {
    const int16_t count = info.audLangNum > kMaxAudioTracks ? static_cast<int16_t>(kMaxAudioTracks) : info.audLangNum;
    wire::writeInt16(p, count);
    wire::writeInt16(p, info.currentAudioIndex);
    wire::writeInt16(p, info.currentChannelMode);
    for (int i = 0; i < count; ++i) writeRecord_AudioInfo(p, info.audInfo[i]);
}

// Stores the count as it came; tracks beyond the record are read and dropped,
// and reading stops where the parcel ends, so any count costs only its bytes.
static void readDtvAudioInfo(const Parcel& p, DtvAudioInfo& info) {
    info.audLangNum = wire::readInt16(p);
    info.currentAudioIndex = wire::readInt16(p);
    info.currentChannelMode = wire::readInt16(p);
    for (int i = 0; i < info.audLangNum && p.dataAvail() > 0; ++i) {
        AudioInfo dropped;
        readRecord_AudioInfo(p, i < kMaxAudioTracks ? info.audInfo[i] : dropped);
    }
}

void BpPlayerImpl::getAudioInfo(DtvAudioInfo& audioInfoOut) {
    Parcel data, reply;
    data.writeInterfaceToken(IPlayerImpl::getInterfaceDescriptor());
    const wire::CallOutcome outcome(remote()->transact(DTV_GET_AUDIO_INFO, data, &reply, 0));
    readDtvAudioInfo(reply, audioInfoOut);
}

status_t BnPlayerImpl::onTransact_getAudioInfo(const Parcel& /*data*/, Parcel* reply) {
    DtvAudioInfo info{};
    getAudioInfo(info);
    writeDtvAudioInfo(*reply, info);
    return NO_ERROR;
}

// Every route change is followed by an unlock of the channel; its result is
// the answer (the proxy of setDtvRoute does not read it).
status_t BnPlayerImpl::onTransact_setDtvRoute(const Parcel& data, Parcel* reply) {
    setDtvRoute(wire::readInt16(data));
    wire::writeBool(*reply, unlockChannel());
    return NO_ERROR;
}

status_t BnPlayerImpl::onTransact_switchDtvRoute(const Parcel& data, Parcel* reply) {
    switchDtvRoute(wire::readInt16(data));  // its own result is not sent
    wire::writeBool(*reply, unlockChannel());
    return NO_ERROR;
}

}  // namespace android
