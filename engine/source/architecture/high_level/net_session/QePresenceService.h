// Rich presence: what the primary user is doing, as key and value texts the platform shows to
// friends. The local platform keeps them for whoever asks; the presence module updates the
// service once per frame on the update thread.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QePresenceService {
public:
    static constexpr uint32_t MAX_KEYS = 8;
    static constexpr uint32_t KEY_BYTES = 32;
    static constexpr uint32_t VALUE_BYTES = 128;

    QePresenceService();

    // Sets or replaces a key (texts cut to their buffers); an empty value removes it. 22 for
    // an empty key, 12 when MAX_KEYS are set.
    QEerrno set(const char* key, const char* value);
    const char* get(const char* key) const; // null when not set
    void clear();

    // Once per frame; the local platform has nothing to send.
    void update() { ++updateCount; }
    uint64_t getUpdateCount() const { return updateCount; }

private:
    struct Entry {
        char key[KEY_BYTES];
        char value[VALUE_BYTES];
    };
    int32_t find(const char* key) const;

    Entry entries[MAX_KEYS];
    uint32_t count;
    uint64_t updateCount;
};

} // namespace qevo
