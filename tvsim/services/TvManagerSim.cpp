// TV manager operations mapped onto the shared TV state and the scenario.
#include "TvManagerSim.h"

#include "services/Simulated.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

using namespace android;

namespace tvsim {

namespace {

// Bounds of what a client may keep in the service's settings.
constexpr size_t kMaxSettingEntries = 256;
// Applies to a key and to a value separately, and to the interface command. A map filled through
// keep() alone thus holds at most 256 * 8192 bytes, which is 2 MiB.
constexpr size_t kMaxSettingBytes = 4096;

// Answers of the recorded commands when the scenario gives none: resets and
// upgrades are accepted, there is no upgrade file, a shell command exits 0.
constexpr int32_t kAcceptedByDefault = 1;

// Passes the length along, so text with a zero byte inside is not cut there.
std::string text(const String8& s) { return std::string(s.string(), s.size()); }
String8 str8(const std::string& s) { return String8(s.c_str(), s.size()); }

// Form in which client text goes into the log: escaped and shortened by printable(), so that a
// line break or quote in it cannot break up the line.
std::string quoted(const String8& s) { return "\"" + printable(text(s)) + "\""; }

// Stores a key and value unless either is too large or the map is full.
bool keep(std::map<std::string, std::string>& map, const String8& key, const String8& value) {
    // An empty key is refused as well; an empty value is allowed.
    if (key.size() == 0 || key.size() > kMaxSettingBytes || value.size() > kMaxSettingBytes) return false;
    // A full map still takes a new value for a key it already has: with 256 entries, changing one
    // succeeds and adding another fails.
    if (map.size() >= kMaxSettingEntries && map.find(text(key)) == map.end()) return false;
    map[text(key)] = text(value);
    return true;
}

// One client's operations object.
class TvManagerSession : public Simulated<NullTvManager> {
public:
    // The source, the programme lists and the plan are references into what the service works on,
    // picked once here. The session's strong reference to the service keeps it alive while they
    // are in use.
    TvManagerSession(const sp<TvManagerSim>& service, const sp<ITvManagerClient>& client)
        : mService(service), mSource(service->state().sourceAndRoute()), mLists(service->state().programmeLists()), mPlan(service->plan()), mClient(client) {}

    void disconnect() override {
        // Takes the client out of the list that checkSignal() posts to.
        mService->clients().remove(mClient);
    }

    // ---- power-on logo and music, SCART, sleep
    bool disablePowerOnLogo() override {
        return set(&TvManagerSettings::powerOnLogo, false);
    }
    bool disablePowerOnMusic() override {
        return set(&TvManagerSettings::powerOnMusic, false);
    }
    void disableScartOutRgb() override {
        set(&TvManagerSettings::scartOutRgb, false);
    }
    bool enablePowerOnLogo(int32_t powerOnLogoMode) override {
        // The flag and the mode change in one withSettings() call. disablePowerOnLogo() clears the
        // flag alone, so the mode outlives a switch-off.
        return mService->withSettings([&](TvManagerSettings& s) {
            s.powerOnLogo = true;
            s.logoMode = powerOnLogoMode;
            return true;
        });
    }
    bool enablePowerOnMusic() override {
        return set(&TvManagerSettings::powerOnMusic, true);
    }
    void enableScartOutRgb() override {
        set(&TvManagerSettings::scartOutRgb, true);
    }
    void enterSleepMode(bool bMode, bool bNoSignalPwDn) override {
        record(std::string(bMode ? "on" : "off") + (bNoSignalPwDn ? ", off without signal" : ""));
    }

    // ---- input source, route, signal
    int32_t getCurrentInputSource() override {
        return mSource.inputSource();
    }
    // The caller's array must have room for 38 entries; all of them are written.
    void getSourceList(int32_t* SrctableOut) override {
        // One entry per source number: 1 when the set has that source.
        for (int32_t source = 0; source < 38; ++source) SrctableOut[source] = hasSource(source) ? 1 : 0;
    }
    bool setInputSource(int32_t eInputSrc) override {
        // A real switch takes its time before it answers.
        if (mPlan.sourceSwitchMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(mPlan.sourceSwitchMs));
        // Comes after the wait, so the old source is still reported while the switch is under way.
        // The wait holds up the thread that serves this call.
        const bool done = mSource.setInputSource(eInputSrc, TvState::monotonicMs());
        // Looks at the signal straight away instead of leaving a change to the watcher's next
        // poll.
        mService->checkSignal();
        return done;
    }
    // The extra flags make no difference here; the delay and the signal check are those of the
    // plain call.
    bool setInputSource(int32_t eInputSrc, bool, bool, bool) override { return setInputSource(eInputSrc); }
    // Switches without the scenario's delay and without telling the caller whether it worked.
    void set_source(int32_t intdestsource) override {
        mSource.setInputSource(intdestsource, TvState::monotonicMs());
        mService->checkSignal();
    }
    int32_t get_source() override {
        return mSource.inputSource();
    }
    uint8_t getCurrentMainInputSource() override {
        return static_cast<uint8_t>(mSource.inputSource());
    }
    uint8_t getCurrentSubInputSource() override {
        return static_cast<uint8_t>(kSourceNone);  // no picture in picture
    }
    bool isSignalStable(int32_t inputSource) override {
        // A source that is not the current one counts as unstable, whatever its signal.
        return inputSource == mSource.inputSource() && mSource.isSignalStable(TvState::monotonicMs());
    }
    int32_t getCurrentDtvRoute() override {
        return mSource.route();
    }
    int32_t getRoutePathDtvType(uint8_t index) override {
        return mService->routePath(index);
    }
    uint8_t setChannel(uint16_t u16channelnum, bool) override {
        const int64_t now = TvState::monotonicMs();
        // The number is looked up as the type that fits the active list: analogue programmes for
        // the ATV list, digital TV programmes for any other.
        const int16_t type = mLists.activeList() == ListKind::Atv ? kServiceTypeAtv : kServiceTypeDtvTv;
        const bool done = mLists.selectProgramme(u16channelnum, type, now);
        // A programme change can affect the signal just as a source change can, so it is checked
        // here too.
        mService->checkSignal();
        return done ? 1 : 0;
    }

    // ---- system information
    void getSystemBoardName(String8& BoardNameOut) override {
        BoardNameOut = str8(mPlan.boardName);
    }
    void getSystemPanelName(String8& PanelNameOut) override {
        PanelNameOut = str8(mPlan.panelName);
    }
    void getSystemSoftwareVersion(String8& SWVersionOut) override {
        SWVersionOut = str8(mPlan.softwareVersion);
    }
    int32_t getSystemCurrentGammaTableNo() override {
        return mPlan.gammaCurrent;
    }
    int32_t getSystemTotalGammaTableNo() override {
        return mPlan.gammaTotal;
    }
    void getTvInfo(TvTypeInfo& TvinfoOut) override {
        // The order of the plan's tvInfo values is fixed by these lines: TV, ATV, DTV, audio, STB,
        // IP enable.
        TvinfoOut.eTV_type = mPlan.tvInfo[0];
        TvinfoOut.eATV_type = mPlan.tvInfo[1];
        TvinfoOut.eDTV_type = mPlan.tvInfo[2];
        TvinfoOut.eAUDIO_type = mPlan.tvInfo[3];
        TvinfoOut.eSTB_type = mPlan.tvInfo[4];
        TvinfoOut.eIPEnable_type = mPlan.tvInfo[5];
        // Taken from the service rather than the plan, so these agree with getRoutePathDtvType().
        for (size_t i = 0; i < 4; ++i) TvinfoOut.u8RoutePath[i] = mService->routePath(i);
    }
    bool isTvBootFinished() override { return true; }
    int32_t getFrcVersion() override {
        return mPlan.frcVersion;
    }
    bool isSupportModule(int32_t module) override {
        return std::find(mPlan.modules.begin(), mPlan.modules.end(), module) != mPlan.modules.end();
    }
    void getCompilerFlag(String8 flag, String8& value) override {
        auto it = mPlan.compilerFlags.find(text(flag));
        // An unknown flag leaves value as the caller passed it.
        if (it != mPlan.compilerFlags.end()) value = str8(it->second);
    }
    uint8_t getSarAdcLevel(uint8_t) override {
        return 0;  // no key pressed on any channel
    }
    bool processTvAsyncCommand() override { return true; }

    // ---- settings
    bool setVideoMute(bool bScreenMute, int32_t, int32_t, int32_t) override {
        return set(&TvManagerSettings::videoMuted, bScreenMute);
    }
    void setLanguage(int32_t enLanguage) override {
        // The language is an index into the plan's list. One outside it is ignored, so the current
        // language stays as it was.
        if (enLanguage >= 0 && static_cast<size_t>(enLanguage) < mPlan.languages.size())
            set(&TvManagerSettings::language, enLanguage);
    }
    int32_t getCurrentLanguageIndex(String8& languageCode) override {
        // No code: the current language; a code: its index, -1 when unknown.
        if (languageCode.size() == 0) return mService->withSettings([](TvManagerSettings& s) { return s.language; });
        auto it = std::find(mPlan.languages.begin(), mPlan.languages.end(), text(languageCode));
        // The position in the plan's list, counted from 0, which is the number setLanguage()
        // takes.
        return it == mPlan.languages.end() ? -1 : static_cast<int32_t>(it - mPlan.languages.begin());
    }
    bool updateCustomerIniFile(String8& Keycode, String8& KeyValue) override {
        return updateIni(&TvManagerSettings::customerIni, Keycode, KeyValue);
    }
    bool updatePanelIniFile(String8& Keycode, String8& KeyValue) override {
        return updateIni(&TvManagerSettings::panelIni, Keycode, KeyValue);
    }
    int16_t getDefaultDisplay() override {
        return mService->withSettings([](TvManagerSettings& s) { return s.defaultDisplay; });
    }
    bool setDefaultDisplay(int16_t defaultDisplay) override {
        return set(&TvManagerSettings::defaultDisplay, defaultDisplay);
    }
    void setDebugMode(bool mode) override {
        set(&TvManagerSettings::debugMode, mode);
    }
    bool setEnvironment(String8 name, String8 value) override {
        return mService->withSettings([&](TvManagerSettings& s) { return keep(s.environment, name, value); });
    }
    // An unknown name and a name with an empty value both give an empty string.
    String8 getEnvironment(String8 name) override {
        return mService->withSettings([&](TvManagerSettings& s) {
            auto it = s.environment.find(text(name));
            return it == s.environment.end() ? String8() : str8(it->second);
        });
    }
    bool setGpioDeviceStatus(int32_t pinId, bool enable) override {
        return mService->withSettings([&](TvManagerSettings& s) {
            // Looked up with find() because operator[] would create the missing pin. The set of
            // pins therefore stays as the plan gave it.
            auto it = s.gpio.find(pinId);
            if (it == s.gpio.end()) return false;  // no such pin on this set
            it->second = enable;
            return true;
        });
    }
    int32_t getGpioDeviceStatus(int pinId) override {
        return mService->withSettings([&](TvManagerSettings& s) {
            auto it = s.gpio.find(pinId);
            // -1 for a pin the set does not have, otherwise its state as 1 or 0.
            return it == s.gpio.end() ? -1 : (it->second ? 1 : 0);
        });
    }
    bool setEnvironmentPowerOnLogoMode(int32_t eLogoMode) override {
        return set(&TvManagerSettings::logoMode, eLogoMode);
    }
    int32_t getEnvironmentPowerOnLogoMode() override {
        return mService->withSettings([](TvManagerSettings& s) { return s.logoMode; });
    }
    bool setEnvironmentPowerOnMusicMode(int32_t eMusicMode) override {
        return set(&TvManagerSettings::musicMode, eMusicMode);
    }
    int32_t getEnvironmentPowerOnMusicMode() override {
        return mService->withSettings([](TvManagerSettings& s) { return s.musicMode; });
    }
    void setDPMSWakeUpEnable(bool bEnable) override {
        set(&TvManagerSettings::dpmsWakeUp, bEnable);
    }

    // ---- command channels
    bool getVelaInterfaceCommand(String8& cmd) override {
        return mService->withSettings([&](TvManagerSettings& s) {
            cmd = str8(s.interfaceCommand);
            // Tells a command that was set to empty text apart from none set yet; cmd is empty in
            // both cases.
            return s.hasInterfaceCommand;
        });
    }
    bool setVelaInterfaceCommand(String8 cmd) override {
        // Refused before anything is stored, so the earlier command remains.
        if (cmd.size() > kMaxSettingBytes) return false;
        return mService->withSettings([&](TvManagerSettings& s) {
            s.interfaceCommand = text(cmd);
            s.hasInterfaceCommand = true;
            return true;
        });
    }
    // The scenario's values of the command; the caller's length is not
    // trusted. The blocks are never changed after start, so the stub may read
    // them on any thread.
    int16_t* setVelaCommonCommand(String8 interfaceCommand, int32_t& datalength) override {
        auto it = mPlan.commonCommands.find(text(interfaceCommand));
        if (it == mPlan.commonCommands.end() || it->second.empty()) {
            // Both cases return null, and the length tells them apart: -1 for a command the
            // scenario does not know, 0 for a known one without values.
            datalength = it == mPlan.commonCommands.end() ? -1 : 0;
            return nullptr;
        }
        // Counts 16-bit values, not bytes: a block of three values gives 3.
        datalength = static_cast<int32_t>(it->second.size());
        // The cast is there for the return type of the interface. The pointer leads into the plan
        // itself, so it must be used for reading alone and not be freed.
        return const_cast<int16_t*>(it->second.data());
    }

    // ---- byte stores: a request beyond the store fails and touches nothing
    bool readFromSpiFlashByBank(uint8_t u8Bank, uint8_t* pu8Buffer, uint32_t u32Size) override {
        // The bank number is turned into a byte offset, and from there this is the same read as by
        // address. The size is checked against the store, so a read may run on into the next bank.
        return mService->spiFlash().read(mService->spiFlash().bankStart(u8Bank), pu8Buffer, u32Size);
    }
    bool readFromSpiFlashByAddr(uint32_t u32FlashAddr, uint32_t u32ReadSize, uint8_t* pu8Readbuffer) override {
        // The interface passes the size before the buffer, while ByteStore takes the buffer first.
        return mService->spiFlash().read(u32FlashAddr, pu8Readbuffer, u32ReadSize);
    }
    bool writeToSpiFlashByBank(uint8_t u8Bank, const uint8_t* pu8Buffer, uint32_t u32Size) override {
        return mService->spiFlash().write(mService->spiFlash().bankStart(u8Bank), pu8Buffer, u32Size);
    }
    bool writeToSpiFlashByAddr(uint32_t u32FlashAddr, uint32_t u32WriteSize, uint8_t* pu8Writebuffer) override {
        return mService->spiFlash().write(u32FlashAddr, pu8Writebuffer, u32WriteSize);
    }
    bool readFromFlashByBank(uint8_t u8Bank, uint8_t* pu8Buffer, uint32_t u32Size) override {
        return mService->flash().read(mService->flash().bankStart(u8Bank), pu8Buffer, u32Size);
    }
    bool writeToFlashByBank(uint8_t u8Bank, const uint8_t* pu8Buffer, uint32_t u32Size) override {
        return mService->flash().write(mService->flash().bankStart(u8Bank), pu8Buffer, u32Size);
    }
    bool readFromFlashByAddr(uint32_t u32FlashAddr, uint32_t u32ReadSize, uint8_t* pu8Readbuffer) override {
        return mService->flash().read(u32FlashAddr, pu8Readbuffer, u32ReadSize);
    }
    bool writeToFlashByAddr(uint32_t u32FlashAddr, uint32_t u32WriteSize, uint8_t* pu8Writebuffer) override {
        return mService->flash().write(u32FlashAddr, pu8Writebuffer, u32WriteSize);
    }
    bool readFromEeprom(uint16_t u16Index, uint8_t* pu8Buffer, uint16_t u16Size) override {
        // The index is a byte offset from the start of the EEPROM.
        return mService->eeprom().read(u16Index, pu8Buffer, u16Size);
    }
    bool writeToEeprom(uint16_t u16Index, uint8_t* pu8Buffer, uint16_t u16Size) override {
        return mService->eeprom().write(u16Index, pu8Buffer, u16Size);
    }

    // ---- recorded, never run: what would reboot, reset, upgrade or run a
    // command on the set
    bool isUsbUpgradeFileValid() override {
        // Without an answer from the scenario there is no valid file.
        return answer(0) != 0;
    }
    bool isUsbUpgradeFileValid(String8 Filename) override {
        (void)Filename;
        return answer(0) != 0;
    }
    void playPowerOffMusic(String8 path, int32_t timer_us) override {
        record(quoted(path) + " " + std::to_string(timer_us) + " us");
    }
    void rebootSystem() override {
        record();
    }
    void prepareReboot() override {
        record();
    }
    bool resetForPramoUpgrade(String8 Filename) override {
        record(quoted(Filename));
        // Nonzero counts as accepted. The scenario can refuse with 0; with no entry the default of
        // 1 applies.
        return answer(kAcceptedByDefault) != 0;
    }
    bool resetForNandUpgrade() override { return recordedAnswer(); }
    bool resetForNetworkUpgrade() override { return recordedAnswer(); }
    bool resetToFactoryDefault() override { return recordedAnswer(); }
    bool resetForUsbUpgrade(TvUsbUpgradeCfg upgradeCfg) override {
        std::string parts;
        const std::pair<bool, const char*> flags[] = {{upgradeCfg.IsUpgradeKernel, "kernel"},
                                                      {upgradeCfg.IsUpgradeRootfs, "rootfs"},
                                                      {upgradeCfg.IsUpgradeQzlib, "qzlib"},
                                                      {upgradeCfg.IsUpgradeApplication, "application"},
                                                      {upgradeCfg.IsUpgradeConfig, "config"}};
        // Joins the names of the parts that are switched on, in table order: kernel and config
        // give "kernel,config", and none gives an empty pair of brackets in the log.
        for (const auto& [on, name] : flags)
            if (on) parts += std::string(parts.empty() ? "" : ",") + name;
        record(quoted(upgradeCfg.acPath) + " [" + parts + "]");
        return answer(kAcceptedByDefault) != 0;
    }
    int32_t startOrcaFirmwareUpgrade(String8 fileName) override {
        record(quoted(fileName));
        return answer(0);
    }
    void enterStrMode() override {
        record();
    }
    void exitStrMode() override {
        record();
    }
    bool sendStrCommand(int32_t eCmd, int32_t wParam, int32_t lParam) override {
        record(std::to_string(eCmd) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
        return answer(kAcceptedByDefault) != 0;
    }
    int executeShellCmd(String8 cmd) override {
        // The command goes no further than the log; the number returned comes from the scenario or
        // is 0.
        record(quoted(cmd));
        return answer(0);
    }

private:
    // Writes one settings field, given as a pointer to member, under withSettings(). The value has
    // its own type parameter so that it need not match the field's type exactly. It returns true
    // for any value, so setters that pass this on cannot report a failure.
    template <typename T, typename V>
    bool set(T TvManagerSettings::*field, V value) {
        return mService->withSettings([&](TvManagerSettings& s) {
            s.*field = value;
            return true;
        });
    }

    // An ini file takes only the keys it has.
    bool updateIni(std::map<std::string, std::string> TvManagerSettings::*ini, const String8& key,
                   const String8& value) {
        // The key needs no limit of its own, since one that matches no existing entry is refused
        // below and nothing of it is stored.
        if (value.size() > kMaxSettingBytes) return false;
        return mService->withSettings([&](TvManagerSettings& s) {
            auto it = (s.*ini).find(text(key));
            if (it == (s.*ini).end()) return false;
            it->second = text(value);
            return true;
        });
    }

    // Reports what the set would have done; nothing of it reaches the host.
    static void record(const std::string& detail = "") {
        // served() names the operation this thread is serving, so helpers need not be told who
        // called them. It has to run on the serving thread, before any call out that could replace
        // the name. Client text in detail must have gone through quoted() first.
        printf("tvsim: %s: %s%s%s (recorded, not run)\n", kTvManagerName, served(), detail.empty() ? "" : " ",
               detail.c_str());
        // Stdout may be a file or pipe, where lines would otherwise sit in the buffer; flushing
        // makes each record readable while the process still runs.
        fflush(stdout);
    }

    // The scenario's answer of the operation being served, or fallback.
    int32_t answer(int32_t fallback) const { return mPlan.answer(served(), fallback); }

    bool recordedAnswer() {
        record();
        return answer(kAcceptedByDefault) != 0;
    }

    bool hasSource(int32_t source) {
        // The number for no source is ruled out before asking, so getSourceList() shows 0 for it.
        return source != kSourceNone && mSource.hasSource(source);
    }

    sp<TvManagerSim> mService;
    SourceAndRoute& mSource;
    ProgrammeLists& mLists;
    const TvManagerPlan& mPlan;
    sp<ITvManagerClient> mClient;
};

}  // namespace

// Makes text fit for one log line. Printable ASCII stays; other bytes, and the backslash and
// quote, become a hex escape, so an escape in the output cannot be confused with the same
// characters in the input. At most 200 input bytes are shown, which makes 803 characters at the
// longest.
std::string printable(const std::string& text) {
    constexpr size_t kShown = 200;
    std::string out;
    for (size_t i = 0; i < text.size() && i < kShown; ++i) {
        // Without the unsigned type a byte such as 0xe9 could be negative and print as ffffffe9
        // instead of e9.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
            out += static_cast<char>(c);
        } else {
            // Room for the four characters of an escape and the closing zero.
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    // Marks a cut: text of exactly 200 bytes is shown whole and gets no dots.
    if (text.size() > kShown) out += "...";
    return out;
}

// Copies n bytes from offset at, or nothing: the range is tested under the lock before the first
// byte moves, so out is untouched on false.
bool ByteStore::read(uint64_t at, uint8_t* out, uint32_t n) const {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!fits(at, n)) return false;
    // memcpy must not be given a null pointer even for 0 bytes, and an empty request may come with
    // one.
    if (n > 0) memcpy(out, mBytes.data() + at, n);
    return true;
}

bool ByteStore::write(uint64_t at, const uint8_t* in, uint32_t n) {
    std::lock_guard<std::mutex> lock(mMutex);
    // A write that does not fit is refused whole rather than shortened, and the store does not
    // grow.
    if (!fits(at, n)) return false;
    if (n > 0) memcpy(mBytes.data() + at, in, n);
    return true;
}

// The EEPROM has no banks, so its whole size is passed as the bank size. mSignal starts with the
// present state, so the first check reports nothing unless the signal has changed since. The
// watcher thread starts before the constructor body runs.
TvManagerSim::TvManagerSim(TvState& state, const TvManagerPlan& plan, const std::vector<int32_t>& routes)
    : mState(state),
      mPlan(plan),
      mClients(new ClientList<ITvManagerClient>()),
      mFlash(plan.flash.bytes, plan.flash.bankBytes),
      mSpiFlash(plan.spiFlash.bytes, plan.spiFlash.bankBytes),
      mEeprom(plan.eepromBytes, plan.eepromBytes),
      mSignal(state.sourceAndRoute().isSignalStable(TvState::monotonicMs())),
      mWatcher([this] {
          std::unique_lock<std::mutex> lock(mWatchMutex);
          // A timeout gives false and leads to a check; a stop gives true and ends the loop, even
          // if it was set while a check was running.
          while (!mWatchWake.wait_for(lock, std::chrono::milliseconds(kSignalPollMs), [this] { return mStopWatching; })) {
              // Released for the check so that the destructor is not kept from setting the stop
              // flag.
              lock.unlock();
              checkSignal();
              lock.lock();
          }
      }) {
    // Uses the plan's route path when it has one, otherwise the scenario's routes in order, filled
    // up with -1: routes 2 and 5 give 2, 5, -1, -1. The watcher is already running at this point;
    // checkSignal() reads neither the route path nor the settings, and must stay that way while
    // they are filled here.
    for (size_t i = 0; i < 4; ++i)
        mRoutePath[i] = plan.routePathGiven ? plan.routePath[i]
                                            : (i < routes.size() ? static_cast<int16_t>(routes[i]) : int16_t{-1});
    // The settings begin as copies of the plan's values. Clients change the copies, and the plan
    // stays as the scenario gave it.
    mSettings.language = plan.language;
    mSettings.environment = plan.environment;
    mSettings.customerIni = plan.customerIni;
    mSettings.panelIni = plan.panelIni;
    mSettings.gpio = plan.gpio;
}

TvManagerSim::~TvManagerSim() {
    {
        // Held while the flag is set, so that the watcher cannot test the old value and then start
        // to wait after the notification has gone.
        std::lock_guard<std::mutex> lock(mWatchMutex);
        mStopWatching = true;
    }
    mWatchWake.notify_one();
    // Waits for a check in progress to end, since the thread works on the members about to be
    // destroyed.
    mWatcher.join();
}

sp<ITvManager> TvManagerSim::connect(const sp<ITvManagerClient>& sampleClient) {
    // A client that is not admitted gets null and no session.
    if (!mClients->admit(kTvManagerName, sampleClient)) return nullptr;
    return new TvManagerSession(this, sampleClient);
}

// Compares the signal with the state seen last and posts an event when it differs. The watcher
// calls it at intervals and the sessions right after a switch, so whichever comes first reports
// the change and the other finds nothing new.
void TvManagerSim::checkSignal() {
    // Switches and zaps of any service change the signal; one check at a time
    // keeps the events in the order the changes were seen.
    std::lock_guard<std::mutex> lock(mCheckMutex);
    const int32_t source = mState.sourceAndRoute().inputSource();
    // Positive when the signal was gained, negative when it was lost, 0 when it is as before.
    const int change = mSignal.update(mState.sourceAndRoute().isSignalStable(TvState::monotonicMs()));
    if (change == 0) return;
    // Posted while the lock is still held; otherwise a second check could post a later change
    // ahead of this one. The source is the one read in this check, not the one current when the
    // client gets the event.
    mClients->post([change, source](const sp<ITvManagerClient>& c) {
        if (change > 0) c->PostEvent_SignalLock(0, source, 0);
        else c->PostEvent_SignalUnlock(0, source, 0);
    });
}

}  // namespace tvsim
