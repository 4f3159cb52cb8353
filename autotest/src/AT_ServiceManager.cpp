// The TV service facade. The service clients are not wired in yet: every
// operation answers as a client that is not connected.
#include "AT_ServiceManager.h"

AT_ServiceManager* AT_ServiceManager::m_instance = nullptr;
std::atomic<bool> AT_ServiceManager::bIsWaitEvent{false};

AT_ServiceManager* AT_ServiceManager::GetInstance() {
    if (m_instance == nullptr) m_instance = new AT_ServiceManager();
    return m_instance;
}

void AT_ServiceManager::ReleaseInstance() {
    delete m_instance;
    m_instance = nullptr;
}

AT_ServiceManager::AT_ServiceManager() {}
AT_ServiceManager::~AT_ServiceManager() {}

// TODO(service wiring): connect the five clients and start the binder pool.
int AT_ServiceManager::initService() { return -1; }

bool AT_ServiceManager::setInputSource(EN_AT_INPUT_SOURCE_TYPE) { return false; }
int AT_ServiceManager::getCurrentInputSource() { return 0; }
int32_t AT_ServiceManager::getCurrentDtvRoute() { return 0; }
bool AT_ServiceManager::setCountry(int) { return false; }
bool AT_ServiceManager::playCurrentProgram() { return false; }
bool AT_ServiceManager::switchDtvRoute(short int) { return false; }
bool AT_ServiceManager::isSignalStable() { return false; }
void AT_ServiceManager::setATVAutoTuningStart() {}
void AT_ServiceManager::setATVAutoTuningEnd() {}
void AT_ServiceManager::setDTVAutoTuningStart() {}
bool AT_ServiceManager::setDVBCAutoTuningStart() { return false; }
void AT_ServiceManager::setDTVAutoTuningEnd() {}
bool AT_ServiceManager::setScanParam(int16_t, int32_t, int32_t, int32_t, int16_t, bool) { return false; }
bool AT_ServiceManager::changeToFirstService(int, int) { return false; }
int AT_ServiceManager::getProgramCount(int) { return 0; }
void AT_ServiceManager::programSel(int, int) {}
void AT_ServiceManager::selectProgram(int, int, int) {}
void AT_ServiceManager::programDown(int) {}
void AT_ServiceManager::programUp(int) {}
int AT_ServiceManager::getCurrChannelNumber() { return 0; }
void AT_ServiceManager::getClkTime(tm&) {}
