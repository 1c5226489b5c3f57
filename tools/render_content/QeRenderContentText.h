// The line sources' common parts: a source split into lines of words, checked readers of
// numbers, names and colours (each failure names its line), and a little-endian byte writer.
#pragma once
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qetool {
namespace content {

// One source line that has words. split drops blank and comment-only lines, so words[0] exists in
// the lines it makes, while number still counts the dropped ones, from 1.
struct Line {
    uint32_t number;
    std::vector<std::string> words;
};

// Appends to a vector the caller owns, which must outlive the writer; each call returns the
// writer, so fields can be chained in output order.
struct Bytes {
    explicit Bytes(std::vector<uint8_t>& to) : out(to) {}
    std::vector<uint8_t>& out;
    Bytes& code(const char* c)
    {
        // Copies four characters and no terminator, so c must point at four or more readable
        // bytes.
        out.insert(out.end(), c, c + 4);
        return *this;
    }
    Bytes& u32(uint32_t v)
    {
        // Low byte first whatever the host's order: 0x11223344 goes out as 44 33 22 11.
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes& u16(uint32_t v)
    {
        // Only the low 16 bits are kept: 0x12345 goes out as 45 23.
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
        return *this;
    }
    Bytes& f32(float f)
    {
        uint32_t v;
        memcpy(&v, &f, 4);
        return u32(v);
    }
};

class Reader {
public:
    explicit Reader(std::string* error) : error(error) {}

    static void split(const std::string& text, std::vector<Line>* lines)
    {
        uint32_t number = 0;
        size_t start = 0;
        // With <=, "ab\n" gives a second, empty line at start 3; it has no words and is not kept.
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            ++number;
            std::string body = text.substr(start, end - start);
            // A '#' begins a comment even inside a word: "a#b c" leaves "a".
            const size_t hash = body.find('#');
            if (hash != std::string::npos)
                body.resize(hash);
            Line line{number, {}};
            size_t at = 0;
            while (at < body.size()) {
                // strchr also matches its terminator, so a NUL byte parts words like a blank; '\r'
                // in the set makes CRLF text read as LF text does.
                while (at < body.size() && strchr(" \t\r", body[at]) != nullptr)
                    ++at;
                size_t stop = at;
                while (stop < body.size() && strchr(" \t\r", body[stop]) == nullptr)
                    ++stop;
                if (stop > at)
                    line.words.push_back(body.substr(at, stop - at));
                at = stop;
            }
            if (!line.words.empty())
                lines->push_back(line);
            start = end + 1;
        }
    }

    bool failSource(const std::string& message) // the source as a whole
    {
        *error = message;
        return false;
    }
    bool fail(const Line& line, const std::string& message)
    {
        *error = "line " + std::to_string(line.number) + ": " + message;
        return false;
    }
    bool count(const Line& line, size_t words)
    {
        // words includes the key itself, so the message names one less.
        return line.words.size() == words ||
               fail(line, "\"" + line.words[0] + "\" takes " + std::to_string(words - 1) + " values");
    }
    bool integer(const Line& line, size_t index, uint32_t lo, uint32_t hi, uint32_t* out)
    {
        // The index is not checked here: the caller must know, as through count, that the word
        // exists.
        const std::string& w = line.words[index];
        char* end = nullptr;
        // strtoull reports overflow through errno but never clears it, so an older error would
        // refuse a good number.
        errno = 0;
        // Decimal, or hexadecimal after "0x" (masks); a leading zero is not octal.
        const bool hex = w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X');
        // strtoull accepts a minus sign and wraps the value, which is why '-' is refused
        // separately below.
        const unsigned long long v = strtoull(w.c_str(), &end, hex ? 16 : 10);
        if (w.empty() || w[0] == '-' || *end != '\0' || errno != 0 || v < lo || v > hi)
            return fail(line, "\"" + w + "\" is not a whole number from " + std::to_string(lo) + " to " +
                                  std::to_string(hi));
        *out = uint32_t(v);
        return true;
    }
    bool real(const Line& line, size_t index, float* out)
    {
        const std::string& w = line.words[index];
        char* end = nullptr;
        const float v = strtof(w.c_str(), &end);
        // strtof also reads "inf" and "nan", and a NaN would pass the range test alone, since
        // comparisons with it are false.
        if (w.empty() || *end != '\0' || !std::isfinite(v) || std::fabs(v) > 1e6f)
            return fail(line, "\"" + w + "\" is not a number");
        *out = v;
        return true;
    }
    bool colour(const Line& line, size_t index, uint8_t out[4])
    {
        const std::string& w = line.words[index];
        if (w.size() != 8 || w.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return fail(line, "\"" + w + "\" is not a colour RRGGBBAA");
        // "FF800040" becomes 0xFF800040, and shifts of 24, 16, 8 and 0 give 255, 128, 0, 64.
        const uint32_t v = uint32_t(strtoul(w.c_str(), nullptr, 16));
        for (int c = 0; c < 4; ++c)
            out[c] = uint8_t(v >> (24 - 8 * c));
        return true;
    }

private:
    // Written through without a null check at each failure, so it must point at a live string.
    std::string* error;
};

} // namespace content
} // namespace qetool
