/*
 * Each entry is cut out and checked as text, then looked up in the database, and finally written
 * into the payload that the value found there holds. Nothing is created: a payload keeps its kind
 * and just its number changes. The cursor moves on even past a refused entry, so a bad one costs
 * its own write and those after it still apply. A name given twice is written and counted twice,
 * and the later number stays.
 */
#include "game_values/GameValueOverrides.h"

#include "base/core/QeTrace.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueDatabase.h"
#include "game_values/GameValuePayload.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace game {

namespace {

bool isNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// The number's text as a float; false unless all of it is one finite decimal number.
bool readNumber(const char* text, float* out)
{
    // strtof skips blanks and accepts "nan" and "inf", so the character after one optional sign
    // must be a digit or a point. "-" alone and "+-5" stop here.
    const char first = text[0] == '-' || text[0] == '+' ? text[1] : text[0];
    if (!((first >= '0' && first <= '9') || first == '.') || std::strpbrk(text, "xXpP") != nullptr)
        return false; // no blanks, "nan", "inf" or hexadecimal
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(text, &end);
    // A lone "." converts nothing, "1.5a" leaves text over, and "1e99" sets errno because it is
    // out of range.
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(value))
        return false;
    *out = value;
    return true;
}

// The override written into the payload of its kind; false for a kind that is not one number.
bool writeNumber(GameValuePayload& payload, float number)
{
    switch (payload.getType()) {
    case GAME_VALUE_FLOAT:
        static_cast<GameValueFloat&>(payload).value = number;
        return true;
    case GAME_VALUE_INT:
        // 2147483520 is the largest float below 2^31, so the cast below cannot overflow. A
        // fraction such as 2.5 is refused, not rounded.
        if (number != std::trunc(number) || std::fabs(number) > 2147483520.0f)
            return false;
        static_cast<GameValueInt&>(payload).value = int32_t(number);
        return true;
    case GAME_VALUE_BOOL:
    case GAME_VALUE_FLAG:
        if (number != 0.0f && number != 1.0f)
            return false;
        if (payload.getType() == GAME_VALUE_BOOL)
            static_cast<GameValueBool&>(payload).value = number != 0.0f;
        else
            static_cast<GameValueFlag&>(payload).value = number != 0.0f;
        return true;
    default:
        return false;
    }
}

} // namespace

bool readGameValueOverride(const char* text, GameValueOverride* out, const char** next)
{
    const char* end = std::strchr(text, ';');
    if (end == nullptr)
        end = text + std::strlen(text);
    *next = *end == ';' ? end + 1 : end;
    // The search ends at this entry, so in "a;b=1" the entry "a" cannot borrow the '=' of its
    // neighbour. In "a=b=1" the first '=' splits, and "b=1" then fails as a number.
    const char* equals = static_cast<const char*>(std::memchr(text, '=', size_t(end - text)));
    if (equals == nullptr)
        return false;
    const size_t nameLength = size_t(equals - text);
    const size_t numberLength = size_t(end - equals - 1);
    // At most 63 and 23 characters pass, which leaves room for the zeros. An empty number gets
    // through here and is refused by readNumber.
    if (nameLength == 0 || nameLength >= GameValueOverride::kNameBytes || numberLength >= GameValueOverride::kNumberBytes)
        return false;
    for (size_t i = 0; i < nameLength; ++i)
        if (!isNameCharacter(text[i]))
            return false;
    std::memcpy(out->name, text, nameLength);
    out->name[nameLength] = '\0';
    std::memcpy(out->number, equals + 1, numberLength);
    out->number[numberLength] = '\0';
    float number = 0.0f;
    return readNumber(out->number, &number);
}

uint32_t applyGameValueOverrides(GameValueDatabase& database, const char* list)
{
    uint32_t written = 0;
    for (const char* cursor = list; cursor != nullptr && *cursor != '\0';) {
        GameValueOverride entry;
        const char* start = cursor;
        if (!readGameValueOverride(start, &entry, &cursor)) {
            qevo::qeTraceChannel("GAME", "Tuning override refused: %.*s\n", int(std::strcspn(start, ";")), start);
            continue;
        }
        float number = 0.0f;
        // The same text has just passed this check, so the result needs no second test.
        readNumber(entry.number, &number);
        GameValue* value = database.contains(entry.name) ? database.find(entry.name) : nullptr;
        GameValuePayload* payload = value != nullptr ? value->getPayload() : nullptr;
        if (payload == nullptr || !writeNumber(*payload, number)) {
            qevo::qeTraceChannel("GAME", "Tuning override refused: %s is no number value of the tuning\n", entry.name);
            continue;
        }
        qevo::qeTraceChannel("GAME", "Tuning override: %s = %s\n", entry.name, entry.number);
        ++written;
    }
    return written;
}

} // namespace game
