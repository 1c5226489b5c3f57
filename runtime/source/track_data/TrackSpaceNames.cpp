// Spline names and the track-space name table. Names fold ASCII letters only, so the result
// never depends on the process locale.
#include "track_data/TrackSpaceNames.h"

#include "base/core/text/QeStringUtil.h"
#include "track_data/TrackVolumeList.h"

#include <cstring>

using namespace qevo;

namespace game {

// Token `which` (from 0) of the "_"-separated name into out; false when the name has fewer.
static bool nameToken(const char* name, uint32_t which, char* out, uint32_t size)
{
    const char* p = name;
    for (uint32_t i = 0; i < which; ++i) {
        p = strchr(p, '_');
        if (p == nullptr)
            return false;
        ++p;
    }
    uint32_t n = 0;
    while (p[n] != '\0' && p[n] != '_')
        ++n;
    if (n >= size)
        n = size - 1;
    memcpy(out, p, n);
    out[n] = '\0';
    return true;
}

// Decimal digits of the token, stopping at the first other character; 0 when none. Values
// past 2^31 - 1 stay there rather than wrap.
static int32_t tokenNumber(const char* text)
{
    int64_t value = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > 0x7FFFFFFF)
            return 0x7FFFFFFF;
    }
    return int32_t(value);
}

int32_t trackKindOfName(const char* name)
{
    if (name == nullptr)
        return kTrackKindUnknown;
    if (strncmp(name, "main", 4) == 0)
        return kTrackMain;
    if (strncmp(name, "pit", 3) == 0)
        return kTrackPit;
    if (strncmp(name, "shortcut", 8) == 0)
        return kTrackShortcut;
    return kTrackKindUnknown;
}

int32_t trackIndexOfName(const char* name, int32_t kind)
{
    char token[32];
    if (name == nullptr || kind == kTrackMain || !nameToken(name, 1, token, sizeof(token)))
        return 0;
    return tokenNumber(token);
}

int32_t parseTrackSecondaryIndex(const char* name, int32_t kind)
{
    if (name == nullptr)
        return -1;
    const uint32_t keyToken = kind == kTrackMain ? 1 : 2;
    char token[32];
    if (!nameToken(name, keyToken, token, sizeof(token)) || qeStringCompareNoCase(token, "secondary") != 0)
        return -1;
    return nameToken(name, keyToken + 1, token, sizeof(token)) ? tokenNumber(token) : -1;
}

TrackSpaceNameTable::TrackSpaceNameTable(QeIAllocPool& pool) : names(pool)
{
}

int32_t TrackSpaceNameTable::internName(const char* name)
{
    if (name == nullptr)
        return -1;
    Name entry;
    qeStringCopy(entry.text, name, kNameBytes); // compared as it will be stored
    for (uint32_t i = 0; i < names.size(); ++i) {
        if (qeStringCompareNoCase(names[i].text, entry.text) == 0)
            return int32_t(i);
    }
    if (names.size() >= kMaxNames || names.pushBack(entry) != QE_OK)
        return -1;
    return int32_t(names.size() - 1);
}

const char* TrackSpaceNameTable::getName(int32_t index) const
{
    return index >= 0 && uint32_t(index) < names.size() ? names[uint32_t(index)].text : nullptr;
}

void TrackSpaceNameTable::clear()
{
    names.setCapacity(0, names.getMaximum());
}

} // namespace game
