/*
 * Joins table entries into language keys for teams, and parses comma-separated numbers into vector
 * components.
 */
#include "utils/TextHelpers.h"

#include "base/core/text/QeNumberText.h"
#include "base/core/text/QeStringUtil.h"

namespace game {

// Keys of the language files: a prefix picks the form (full or short), the name the team.
static const char* const kTeamPrefixes[] = {"lng_team_", "lng_team_short_"};
static const char* const kTeamNames[] = {"red", "blue"};

static char s_teamText[256];

// The result is a key, not translated text, and the prefix comes first: name 1 with prefix 1 gives
// "lng_team_short_blue".
const char* localisedTeamText(uint32_t nameIndex, uint32_t prefixIndex)
{
    const uint32_t prefixes = sizeof(kTeamPrefixes) / sizeof(kTeamPrefixes[0]);
    const uint32_t names = sizeof(kTeamNames) / sizeof(kTeamNames[0]);
    qevo::qeStringFormat(s_teamText, sizeof(s_teamText), "%s%s", prefixIndex < prefixes ? kTeamPrefixes[prefixIndex] : "",
                         nameIndex < names ? kTeamNames[nameIndex] : "");
    return s_teamText;
}

uint32_t localisedTeamNameCount()
{
    return sizeof(kTeamNames) / sizeof(kTeamNames[0]);
}

uint32_t localisedTeamPrefixCount()
{
    return sizeof(kTeamPrefixes) / sizeof(kTeamPrefixes[0]);
}

uint32_t vectorFromText(const char* text, qevo::QeVector4* out)
{
    if (text == nullptr || out == nullptr)
        return 0;
    float* const lanes[3] = {&out->x, &out->y, &out->z};
    uint32_t read = 0;
    const char* part = text;
    // An empty part still counts: "1,,3" returns 3 and "1," returns 2, with y read from empty
    // text. "1,2" returns 2 and leaves z alone.
    while (read < 3) {
        const char* end = part;
        while (*end != '\0' && *end != ',')
            ++end;
        char buffer[64];
        uint32_t n = static_cast<uint32_t>(end - part);
        // Only the copy is shortened, leaving room for the terminator; end still marks the comma,
        // so the next part starts in the right place.
        if (n >= sizeof(buffer))
            n = sizeof(buffer) - 1;
        for (uint32_t i = 0; i < n; ++i)
            buffer[i] = part[i];
        buffer[n] = '\0';
        *lanes[read++] = qevo::qeStringToFloat(buffer);
        if (*end == '\0')
            break;
        part = end + 1;
    }
    return read;
}

} // namespace game
