// The player's audio tracks (code 41), both halves: the track count travels
// before two other values, so no counted-list field fits.
#include "playerimpl/IPlayerImpl.h"
#include "playerimpl/PlayerImplWire.h"
#include "serviceclient/Wire.h"

namespace android {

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
    const wire::CallOutcome outcome(remote()->transact(IPlayerImplCodes::DTV_GET_AUDIO_INFO, data, &reply, 0));
    readDtvAudioInfo(reply, audioInfoOut);
}

status_t BnPlayerImpl::onTransact_getAudioInfo(const Parcel& /*data*/, Parcel* reply) {
    DtvAudioInfo info{};
    getAudioInfo(info);
    writeDtvAudioInfo(*reply, info);
    return NO_ERROR;
}

}  // namespace android
