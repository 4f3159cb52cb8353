// The sample's hand-written departures: a proxy that sends nothing, and a stub
// case that adds a call after the operation (as a route change does).
#include "ifacegentest/ISample.h"
#include "serviceclient/Wire.h"

namespace android {

void BpSample::localOnly(int32_t /*n*/) {}

status_t BnSample::onTransact_setRoute(const Parcel& data, Parcel* reply) {
    setRoute(wire::readInt32(data));
    wire::writeBool(*reply, smallResult() != 0);  // the follow-up's result is what goes back
    return NO_ERROR;
}

}  // namespace android
