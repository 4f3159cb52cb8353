// Command lines and their assembly from FIFO units.
#include <atclient/CommandParser.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace atclient {

namespace {

// Carriage return counts as blank, so lines ending in CR LF parse like those ending in LF. LF
// itself is left out because LineAssembler already ends lines at it.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// NotANumber wins over OutOfRange: 99999999999x is reported as not a number, because the digits
// are checked to the end of the word.
enum class Number { Ok, NotANumber, OutOfRange };

// Decimal is a signed 32-bit value; 0x-hex is any 32-bit pattern, so 0xFFFFFFFF
// is -1 as a shell user writing a bit mask expects.
Number parseNumber(const char* word, size_t len, int* value) {
    // A bare 0x is too short for this branch and fails as decimal at the x, as does -0x1.
    if (len > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        uint64_t v = 0;
        for (size_t i = 2; i < len; ++i) {
            const int d = hexDigit(word[i]);
            if (d < 0) return Number::NotANumber;
            v = v * 16 + d;
            // Tested after each digit, so v stays below 2^36 and cannot wrap in 64 bits. Leading
            // zeros do not count against the range: 0x00000000FF is 255.
            if (v > 0xFFFFFFFFu) {
                // keep scanning so that a later bad digit is named as such
                for (size_t j = i + 1; j < len; ++j)
                    if (hexDigit(word[j]) < 0) return Number::NotANumber;
                return Number::OutOfRange;
            }
        }
        *value = static_cast<int>(static_cast<uint32_t>(v));
        return Number::Ok;
    }
    size_t i = 0;
    const bool negative = word[0] == '-';
    if (negative) i = 1;
    if (i == len) return Number::NotANumber;
    // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not.
    const uint64_t limit = negative ? 2147483648u : 2147483647u;
    uint64_t v = 0;
    bool tooBig = false;
    for (; i < len; ++i) {
        if (word[i] < '0' || word[i] > '9') return Number::NotANumber;
        // Once too big, v is left alone, so a very long word cannot wrap it back into range.
        if (!tooBig) {
            v = v * 10 + (word[i] - '0');
            if (v > limit) tooBig = true;
        }
    }
    if (tooBig) return Number::OutOfRange;
    *value = negative ? static_cast<int>(-static_cast<int64_t>(v)) : static_cast<int>(v);
    return Number::Ok;
}

}  // namespace

// Quotes and backslashes are escaped too, because callers put the result between quotes. maxShown
// counts input bytes, and an escaped byte takes four characters: a tab becomes \x09.
std::string PrintableLine(const char* line, size_t len, size_t maxShown) {
    std::string out;
    const size_t shown = len < maxShown ? len : maxShown;
    for (size_t i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
            out += static_cast<char>(c);
        } else {
            char esc[8];
            snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        }
    }
    if (shown < len) out += "...";
    return out;
}

// Writes *cmd and the field count only on success, and *error only on an error. For 17 1 5 the
// category is 17, the command 1, the first parameter 5 and the field count 3.
ParseResult ParseCommandLine(const char* line, size_t len, AT_CMD* cmd, std::string* error, int* fieldCount) {
    AT_CMD parsed;
    // Parameters left out of the line read as 0.
    memset(&parsed, 0, sizeof parsed);
    int fields = 0;
    size_t i = 0;
    while (true) {
        while (i < len && isBlank(line[i])) ++i;
        if (i == len) break;
        const size_t start = i;
        while (i < len && !isBlank(line[i])) ++i;
        const char* word = line + start;
        const size_t wordLen = i - start;

        // Tested before the word is parsed, so a surplus word gets this error even if it is not a
        // number.
        if (fields == 2 + AT_CMD_PARA_NUM) {
            *error = "more than 16 parameters";
            return ParseResult::Error;
        }
        int value = 0;
        switch (parseNumber(word, wordLen, &value)) {
            case Number::Ok:
                break;
            case Number::NotANumber:
                *error = "\"" + PrintableLine(word, wordLen, 32) + "\" is not a number";
                return ParseResult::Error;
            case Number::OutOfRange:
                *error = "\"" + PrintableLine(word, wordLen, 32) + "\" is out of range";
                return ParseResult::Error;
        }
        if (fields == 0) {
            parsed.iCmdType = value;
        } else if (fields == 1) {
            parsed.iCmd = value;
        } else {
            parsed.pnCmdPara[fields - 2] = value;
        }
        ++fields;
    }
    if (fields == 0) return ParseResult::Blank;
    if (fields == 1) {
        *error = "no command code after the category";
        return ParseResult::Error;
    }
    *cmd = parsed;
    if (fieldCount != nullptr) *fieldCount = fields;
    return ParseResult::Command;
}

// With the field count from ParseCommandLine, zeros that were typed are shown and parameters that
// were left out are not: 3 fields print one parameter.
std::string FormatCommand(const AT_CMD& cmd, int fields) {
    std::string text = std::to_string(cmd.iCmdType);
    if (fields > 1) text += " " + std::to_string(cmd.iCmd);
    for (int i = 0; i + 2 < fields && i < AT_CMD_PARA_NUM; ++i) text += " " + std::to_string(cmd.pnCmdPara[i]);
    return text;
}

void LineAssembler::endLine(const LineFn& onLine) {
    // mLine is not terminated, so its length goes along.
    if (!mDiscarding) onLine(mLine, mLen);
    mDiscarding = false;
    mLen = 0;
}

void LineAssembler::Feed(const unsigned char* unit, size_t len, const LineFn& onLine,
                         const TooLongFn& onTooLong) {
    for (size_t i = 0; i < len; ++i) {
        const char c = static_cast<char>(unit[i]);
        if (c == '\n' || c == '\0') {
            endLine(onLine);
        } else if (mDiscarding) {
            // dropped up to the end of the over-long line
        } else if (mLen == kLineMax) {
            // Reached at byte kLineMax + 1; a line of exactly kLineMax bytes is still delivered.
            // The start of the line is dropped as well, so no cut-off command runs, and onTooLong
            // is called once per line.
            mDiscarding = true;
            mLen = 0;
            onTooLong();
        } else {
            mLine[mLen++] = c;
        }
    }
    // A unit may end inside a line whatever its size: a writer's write can be
    // cut anywhere, so the rest of the line comes with a later unit.
}

void LineAssembler::End(const LineFn& onLine) {
    // Delivers a last line that has no terminator. For an over-long line only the discard state is
    // cleared, and with nothing pending onLine is not called.
    if (mLen > 0 || mDiscarding) endLine(onLine);
}

}  // namespace atclient
