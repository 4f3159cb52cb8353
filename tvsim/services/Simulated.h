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
    void beforeCall(uint32_t code) override { Faults::onCall(Stub::Codes::operation(code)); }
};

}  // namespace tvsim
