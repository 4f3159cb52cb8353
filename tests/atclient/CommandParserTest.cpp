// The command-line format: good lines and the error each bad line gets.
#include <atclient/CommandParser.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using atclient::ParseCommandLine;
using atclient::ParseResult;

// Checks the line parser by itself, with no manager or suite, using tables of lines and expected
// outcomes. The command is filled with a marker before each call, so the tests see what the parser
// wrote: a good line must set all fields, while a blank or bad one must leave the command alone.
// The last test covers the helper that makes a line printable.
struct Good {
    std::string line;
    int type;
    int code;
    std::vector<int> params;  // the rest are 0
};

TEST(CommandParser, GoodLines) {
    // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int, so
    // its negation would not be an int constant.
    const Good cases[] = {
        {"17 28", 17, 28, {}},
        {"17 1 23", 17, 1, {23}},
        {"  17\t\t12   200  ", 17, 12, {200}},
        {"17 1 23\r", 17, 1, {23}},  // a line from a CRLF host
        {"0x11 0x1C", 17, 28, {}},
        {"0X11 0xff 0Xab", 17, 255, {0xab}},
        {"17 89 0xFFFFFFFF", 17, 89, {-1}},  // hex is a 32-bit pattern
        {"17 89 0x80000000", 17, 89, {-2147483647 - 1}},
        {"17 89 0x000000000001", 17, 89, {1}},  // leading zeros do not count
        {"17 3 -1 2147483647 -2147483648", 17, 3, {-1, 2147483647, -2147483647 - 1}},
        {"017 08", 17, 8, {}},  // decimal, not octal
        {"17 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", 17, 1,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"99 1000", 99, 1000, {}},  // any category parses; dispatch decides
    };
    for (const Good& c : cases) {
        SCOPED_TRACE(c.line);
        AT_CMD cmd;
        // Parameters that the line does not give must be written as 0; any that the parser skipped
        // would show up as 0x5a5a5a5a.
        memset(&cmd, 0x5a, sizeof cmd);
        std::string error;
        ASSERT_EQ(ParseCommandLine(c.line.data(), c.line.size(), &cmd, &error), ParseResult::Command) << error;
        EXPECT_EQ(cmd.iCmdType, c.type);
        EXPECT_EQ(cmd.iCmd, c.code);
        for (size_t i = 0; i < AT_CMD_PARA_NUM; ++i) {
            EXPECT_EQ(cmd.pnCmdPara[i], i < c.params.size() ? c.params[i] : 0) << "parameter " << i;
        }
    }
}

TEST(CommandParser, BlankLinesAreNoCommand) {
    for (const std::string line : {"", "   ", "\t\r", " \v\f "}) {
        AT_CMD cmd = {};
        // 42 is a marker that no blank line could produce.
        cmd.iCmd = 42;
        std::string error;
        EXPECT_EQ(ParseCommandLine(line.data(), line.size(), &cmd, &error), ParseResult::Blank);
        EXPECT_EQ(cmd.iCmd, 42) << "touched on a blank line";
        EXPECT_EQ(error, "");
    }
}

TEST(CommandParser, BadLinesNameTheProblem) {
    // The form is checked before the size: 0x1ffffffffz is too large as well, but is reported as
    // not a number. Quotes inside a word appear as \x22, so they can't be confused with those
    // around it, and a word of 101 characters is cut to 32 and three dots.
    const struct {
        std::string line;
        std::string error;
    } cases[] = {
        {"17", "no command code after the category"},
        {"17 eight", "\"eight\" is not a number"},
        {"17 28x", "\"28x\" is not a number"},
        {"x17 28", "\"x17\" is not a number"},
        {"17 2,8", "\"2,8\" is not a number"},
        {"17 -", "\"-\" is not a number"},
        {"17 --1", "\"--1\" is not a number"},
        {"17 +1", "\"+1\" is not a number"},
        {"17 0x", "\"0x\" is not a number"},
        {"17 0xg", "\"0xg\" is not a number"},
        {"17 -0x1", "\"-0x1\" is not a number"},
        {"17 0x1ffffffffz", "\"0x1ffffffffz\" is not a number"},
        {"17 2147483648", "\"2147483648\" is out of range"},
        {"17 -2147483649", "\"-2147483649\" is out of range"},
        {"17 99999999999999999999999", "\"99999999999999999999999\" is out of range"},
        {"17 0x100000000", "\"0x100000000\" is out of range"},
        {"17 1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", "more than 16 parameters"},
        {std::string("17 2\x01", 5), "\"2\\x01\" is not a number"},
        {"17 \"8\"", "\"\\x228\\x22\" is not a number"},
        {"17 " + std::string(100, '7') + "q", "\"" + std::string(32, '7') + "...\" is not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        AT_CMD cmd = {};
        cmd.iCmd = 42;
        std::string error;
        EXPECT_EQ(ParseCommandLine(c.line.data(), c.line.size(), &cmd, &error), ParseResult::Error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(cmd.iCmd, 42) << "a rejected line must leave no half-parsed command";
    }
}

TEST(CommandParser, PrintableLineEscapesAndCuts) {
    EXPECT_EQ(atclient::PrintableLine("17 28", 5), "17 28");
    // The backslash is escaped too, as \x5c, so a real one can't be mistaken for the start of an
    // escape.
    EXPECT_EQ(atclient::PrintableLine("a\tb\\\xff", 5), "a\\x09b\\x5c\\xff");
    EXPECT_EQ(atclient::PrintableLine("abcdef", 6, 4), "abcd...");
}

}  // namespace
