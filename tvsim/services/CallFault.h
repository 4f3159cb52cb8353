// A scenario fault that kills the service process when it receives the n-th
// call of one operation, before it answers: the caller sees the death.
#pragma once

#include <string>

namespace tvsim {

class CallFault {
public:
    static void arm(const std::string& serviceName, const std::string& operation, int count);
    // Called first thing by every operation of a simulated service.
    static void note(const char* operation);
};

}  // namespace tvsim
