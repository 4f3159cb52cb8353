// A simulated service object: a generated stub (or its Null base, which
// answers zeros for every operation the scenario does not model) whose every
// served call passes the scenario's faults first.
#pragma once

#include "services/Faults.h"

#include <cstdint>

namespace tvsim {

template <class Stub>
class Simulated : public Stub {
protected:
    void beforeCall(uint32_t code) override {
        tServed = Stub::Codes::operation(code);
        Faults::onCall(tServed);
    }
    // The operation this thread is serving, as the generated table names it
    // (a call is served on the thread that took it); "" outside a call. A
    // nested call served while this thread waits on a call of its own
    // replaces it, so read it before calling out.
    static const char* served() { return tServed ? tServed : ""; }

private:
    static inline thread_local const char* tServed = nullptr;
};

}  // namespace tvsim
