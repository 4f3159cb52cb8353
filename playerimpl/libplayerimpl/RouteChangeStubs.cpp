// The player's route changes (codes 57 and 59), stub side: each is followed by
// an unlock of the channel, whose result is the answer (the proxy of
// setDtvRoute does not read it).
#include "playerimpl/IPlayerImpl.h"
#include "serviceclient/Wire.h"

namespace android {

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
