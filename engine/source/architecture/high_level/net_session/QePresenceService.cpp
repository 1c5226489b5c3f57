// Keys are few; a linear search over a fixed table keeps the service free of the heap.
#include "architecture/high_level/net_session/QePresenceService.h"

#include <cstring>

namespace qevo {

namespace {

// Keeps at most size - 1 characters: with KEY_BYTES of 32, a 40-character key keeps its first 31.
// strncpy writes no terminator when the text fills that space, so the last byte is set by hand.
void copyCut(char* out, uint32_t size, const char* text)
{
    strncpy(out, text, size - 1);
    out[size - 1] = 0;
}

} // namespace

QePresenceService::QePresenceService() : entries{}, count(0), updateCount(0) {}

int32_t QePresenceService::find(const char* key) const
{
    // Compares just the 31 characters copyCut can store, so an overlong key still finds its own
    // cut entry.
    for (uint32_t i = 0; i < count; ++i)
        if (strncmp(entries[i].key, key, KEY_BYTES - 1) == 0)
            return int32_t(i);
    return -1;
}

QEerrno QePresenceService::set(const char* key, const char* value)
{
    if (key == nullptr || key[0] == 0)
        return qeSetErrno(QE_EINVAL);
    const int32_t at = find(key);
    if (value == nullptr || value[0] == 0) {
        // The last entry fills the hole, keeping 0 to count - 1 dense; with three entries,
        // removing the first moves entry 2 to slot 0.
        if (at >= 0)
            entries[at] = entries[--count];
        return QE_OK;
    }
    if (at >= 0) {
        copyCut(entries[at].value, VALUE_BYTES, value);
        return QE_OK;
    }
    if (count == MAX_KEYS)
        return qeSetErrno(QE_ENOMEM);
    copyCut(entries[count].key, KEY_BYTES, key);
    copyCut(entries[count].value, VALUE_BYTES, value);
    ++count;
    return QE_OK;
}

const char* QePresenceService::get(const char* key) const
{
    const int32_t at = key != nullptr ? find(key) : -1;
    return at >= 0 ? entries[at].value : nullptr;
}

void QePresenceService::clear()
{
    count = 0;
}

} // namespace qevo
