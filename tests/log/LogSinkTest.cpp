// Console log sink: line format, priority letters, tag widths, line splitting
// and the 1023/127-character cuts; calls from Debian's libutils reach it too.
#include <android/log.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utils/FileMap.h>

#include <cstdarg>
#include <string>

#include "CaptureStdout.h"

using testsupport::captureStdout;

namespace {

// The prefix the sink prints for this thread: "L/    tag( pid tid): ".
std::string prefix(char letter, const std::string& paddedTag) {
    return std::string(1, letter) + "/" + paddedTag + "( " + std::to_string(getpid()) + " " +
           std::to_string(syscall(SYS_gettid)) + "): ";
}

TEST(LogSinkTest, PriorityLetters) {
    const struct { int prio; char letter; } cases[] = {
        {ANDROID_LOG_VERBOSE, 'V'}, {ANDROID_LOG_DEBUG, 'D'}, {ANDROID_LOG_INFO, 'I'},
        {ANDROID_LOG_WARN, 'W'},    {ANDROID_LOG_ERROR, 'E'}, {ANDROID_LOG_FATAL, 'F'},
        {ANDROID_LOG_UNKNOWN, 'X'}, {ANDROID_LOG_DEFAULT, 'X'}, {ANDROID_LOG_SILENT, 'X'},
        {-1, 'X'},                  {100, 'X'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prio);
        EXPECT_EQ(captureStdout([&] { __android_log_write(c.prio, "Tag", "hello"); }),
                  prefix(c.letter, "     Tag") + "hello\n");
    }
}

TEST(LogSinkTest, TagWidths) {
    const struct { const char* tag; const char* printed; } cases[] = {
        {nullptr, "        "},
        {"", "        "},
        {"abc", "     abc"},
        {"12345678", "12345678"},
        {"ChannelManager", "ChannelManager"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        EXPECT_EQ(captureStdout([&] { __android_log_write(ANDROID_LOG_INFO, c.tag, "x"); }),
                  prefix('I', c.printed) + "x\n");
    }
}

TEST(LogSinkTest, TextIsSplitIntoLines) {
    const std::string p = prefix('W', "       T");
    const std::string line200(200, 'a');
    const struct { std::string text; std::string printed; } cases[] = {
        {"", ""},
        {"one", p + "one\n"},
        {"one\ntwo", p + "one\n" + p + "two\n"},
        {"one\n", p + "one\n"},                       // a final newline adds no line
        {"\n", p + "\n"},                             // only a newline: one empty line
        {"\n\nx", p + "\n" + p + "\n" + p + "x\n"},   // newline at the start: empty line
        {line200, p + std::string(127, 'a') + "\n"},  // the rest of a line is dropped
        {line200 + "\nb", p + std::string(127, 'a') + "\n" + p + "b\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(captureStdout([&] { __android_log_write(ANDROID_LOG_WARN, "T", c.text.c_str()); }),
                  c.printed);
    }
}

TEST(LogSinkTest, FormattedTextIsCutAt1023Characters) {
    // 20 lines of 99 characters and a newline: the cut keeps 10 whole lines
    // and 23 characters of the eleventh.
    std::string text;
    for (int i = 0; i < 20; ++i) text += std::string(99, static_cast<char>('a' + i)) + "\n";
    std::string expected;
    const std::string p = prefix('D', "     cut");
    for (int i = 0; i < 10; ++i) expected += p + std::string(99, static_cast<char>('a' + i)) + "\n";
    expected += p + std::string(23, 'k') + "\n";

    EXPECT_EQ(captureStdout([&] { __android_log_print(ANDROID_LOG_DEBUG, "cut", "%s", text.c_str()); }),
              expected);
    EXPECT_EQ(captureStdout([&] {
                  __android_log_buf_print(LOG_ID_MAIN, ANDROID_LOG_DEBUG, "cut", "%s", text.c_str());
              }),
              expected);
}

int vprintHelper(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int r = __android_log_vprint(ANDROID_LOG_ERROR, "vp", fmt, ap);
    va_end(ap);
    return r;
}

TEST(LogSinkTest, AllEntryPointsFormatAndReturnZero) {
    int result = -1;
    EXPECT_EQ(captureStdout([&] { result = __android_log_print(ANDROID_LOG_INFO, "p", "%d-%s", 7, "x"); }),
              prefix('I', "       p") + "7-x\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(captureStdout([&] { result = vprintHelper("%05d", 42); }), prefix('E', "      vp") + "00042\n");
    EXPECT_EQ(result, 0);
    // The buffer id is ignored.
    EXPECT_EQ(captureStdout([&] { result = __android_log_buf_write(LOG_ID_RADIO, ANDROID_LOG_INFO, "b", "r"); }),
              prefix('I', "       b") + "r\n");
    EXPECT_EQ(result, 0);
}

TEST(LogSinkDeathTest, AssertLogsFatalAndAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The sink prints on stdout; the death test reads stderr, so join them.
    EXPECT_DEATH(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            __android_log_assert(nullptr, "crash", nullptr);
        },
        "F/   crash\\( [0-9]+ [0-9]+\\): Unspecified assertion failed");
    EXPECT_DEATH(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            __android_log_assert("x > 0", "crash", nullptr);
        },
        "F/   crash\\( [0-9]+ [0-9]+\\): Assertion failed: x > 0");
    EXPECT_DEATH(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            __android_log_assert("ignored", "crash", "bad value %d", 3);
        },
        "F/   crash\\( [0-9]+ [0-9]+\\): bad value 3");
}

// FileMap::create logs its mmap failure through liblog's __android_log_print
// from inside Debian's libutils; the line must come out of our sink.
TEST(LogSinkTest, CallsFromDebiansLibutilsReachOurSink) {
    const std::string out = captureStdout([] {
        android::FileMap map;
        EXPECT_FALSE(map.create("nofile", -1, 0, 16, true));
    });
    EXPECT_NE(out.find("E/"), std::string::npos) << out;
    EXPECT_NE(out.find("): mmap("), std::string::npos) << out;
    EXPECT_NE(out.find(std::to_string(getpid())), std::string::npos) << out;
}

}  // namespace
