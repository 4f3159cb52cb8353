// The command format of the autotest library: text lines of blank-separated
// integers, "category code [p0 ... p15]", decimal or 0x-hex.
#ifndef ATCLIENT_COMMANDPARSER_H
#define ATCLIENT_COMMANDPARSER_H

#include <atclient/AT_Types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace atclient {

constexpr size_t kUnitMax = 128;   // bytes of one read of the command FIFO
constexpr size_t kLineMax = 1024;  // longest accepted line, terminator excluded

enum class ParseResult {
    Command,  // *cmd holds the command
    Blank,    // nothing but blanks: no command, no error
    Error,    // *error names the problem
};

// Parses one line (without its terminator). Parameters not given are 0.
// *fields, when given, receives how many numbers the line holds.
ParseResult ParseCommandLine(const char* line, size_t len, AT_CMD* cmd, std::string* error,
                             int* fields = nullptr);

// A parsed command as the result line shows it: its first `fields` numbers
// in decimal, one blank apart ("17 1 28").
std::string FormatCommand(const AT_CMD& cmd, int fields);

// The line as it can be shown in a console message: non-printable bytes as
// \xNN, cut after maxShown bytes with "...".
std::string PrintableLine(const char* line, size_t len, size_t maxShown = 64);

// Joins units of command bytes into lines. A line ends at a newline or at a
// zero byte; a unit that ends inside a line leaves it waiting for the next
// unit, or for End when the input has nothing more.
class LineAssembler {
public:
    using LineFn = std::function<void(const char* line, size_t len)>;
    using TooLongFn = std::function<void()>;

    // Calls onLine for every completed line and onTooLong once for every line
    // longer than kLineMax, whose bytes are dropped up to its end.
    void Feed(const unsigned char* unit, size_t len, const LineFn& onLine, const TooLongFn& onTooLong);
    // The input has nothing more for now: a line still waiting is complete.
    void End(const LineFn& onLine);

    // Bytes of a line still waiting for its end.
    size_t Pending() const { return mLen; }

private:
    void endLine(const LineFn& onLine);

    char mLine[kLineMax];
    size_t mLen = 0;
    bool mDiscarding = false;
};

}  // namespace atclient

#endif  // ATCLIENT_COMMANDPARSER_H
