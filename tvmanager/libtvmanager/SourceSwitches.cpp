// The TV manager's two source switches: one at a time across the process, the
// debug line before any wait.
#include "tvmanager/TvManager.h"

#include <android/log.h>

namespace android {

namespace {
// Serialises the two source switches across the process; always taken before
// mLock (which an implicit connect inside a switch takes for its lookup).
Mutex& mSwitchSourceLock = *new Mutex();

// Without a connection, and unable to make one: false.
template <typename Op>
bool forward(Op&& op) {
    const sp<ITvManager> tv = TvManager::getITvManager();
    return tv != nullptr ? op(tv) : false;
}
}  // namespace

bool TvManager::setInputSource(int32_t eInputSrc) {
    __android_log_print(ANDROID_LOG_DEBUG, "TvManager", "TvManager setInputSource1111\n");
    Mutex::Autolock _l(mSwitchSourceLock, nullptr, nullptr, 0);
    return forward([&](const sp<ITvManager>& tv) { return tv->setInputSource(eInputSrc); });
}

bool TvManager::setInputSource(int32_t eInputSrc, bool bWriteDB, bool bUpdateLock, bool bLock) {
    __android_log_print(ANDROID_LOG_DEBUG, "TvManager", "TvManager setInputSource1111\n");
    Mutex::Autolock _l(mSwitchSourceLock, nullptr, nullptr, 0);
    return forward([&](const sp<ITvManager>& tv) { return tv->setInputSource(eInputSrc, bWriteDB, bUpdateLock, bLock); });
}

}  // namespace android
