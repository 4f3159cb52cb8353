// The TV manager's common command (code 69), both halves: its reply is a
// block of int16 data whose length travels first.
#include "tvmanager/ITvManager.h"

#include "serviceclient/Wire.h"

namespace android {

namespace {
// The most values a reply may fill in; any beyond are left unread.
constexpr int32_t kDataBlockValues = 256;
}  // namespace

// Request: the command and the caller's length. Reply: the length, then that
// many values. The block is the calling thread's own, so another thread's call
// cannot rewrite the values this one is reading, and it stays valid after the
// proxy is gone (a death replaces the process's proxy).
int16_t* BpTvManager::setVelaCommonCommand(String8 interfaceCommand, int32_t& datalength) {
    thread_local int16_t m_DataBlock[kDataBlockValues];
    Parcel data, reply;
    data.writeInterfaceToken(ITvManager::getInterfaceDescriptor());
    wire::writeString8(data, interfaceCommand);
    wire::writeInt32(data, datalength);
    const wire::CallOutcome outcome(remote()->transact(ITvManagerCodes::TVMANAGER_SETVELACOMMONCOMMAND, data, &reply, 0));
    datalength = wire::readInt32(reply);
    if (datalength > kDataBlockValues) datalength = kDataBlockValues;
    for (int32_t i = 0; i < datalength; ++i) m_DataBlock[i] = wire::readInt16(reply);
    return m_DataBlock;
}

// The implementation answers a block and its length; a length with no block
// sends no values rather than reading through a null pointer.
status_t BnTvManager::onTransact_setVelaCommonCommand(const Parcel& data, Parcel* reply) {
    const String8 interfaceCommand = wire::readString8(data);
    int32_t datalength = wire::readInt32(data);
    const int16_t* block = setVelaCommonCommand(interfaceCommand, datalength);
    if (block == nullptr && datalength > 0) datalength = 0;
    wire::writeInt32(*reply, datalength);
    for (int32_t i = 0; i < datalength; ++i) wire::writeInt16(*reply, block[i]);
    return NO_ERROR;
}

}  // namespace android
