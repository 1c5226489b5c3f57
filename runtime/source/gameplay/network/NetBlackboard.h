// A network blackboard as the event structures need it: a 16-byte name and a few typed values
// by key (at most 16 characters), kept on this machine only; nothing shares them over the
// session.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace network {

class NetBlackboard {
public:
    static constexpr uint32_t kNameBytes = 16;
    static constexpr uint32_t kMaxKey = 16;
    static constexpr uint32_t kCapacity = 16;

    explicit NetBlackboard(const char* name); // cut to 15 characters, zero-padded
    const char* getName() const { return name; }
    // True when `other` names this blackboard, compared as 16 bytes.
    bool hasName(const char other[kNameBytes]) const;

    // 22 for a null or too long key, 12 when full. The first set of a key makes its entry; each
    // set that stores a value is announced as one change.
    qevo::QEerrno setBool(const char* key, bool value);
    qevo::QEerrno setInt(const char* key, int32_t value);
    uint32_t getChangeCount() const { return changes; }
    bool getBool(const char* key, bool fallback = false) const;
    int32_t getInt(const char* key, int32_t fallback = 0) const;

private:
    struct Value {
        char key[kMaxKey + 1];
        int32_t value;
    };
    qevo::QEerrno set(const char* key, int32_t value);
    const Value* find(const char* key) const;

    char name[kNameBytes] = {};
    Value values[kCapacity] = {};
    uint32_t count = 0;
    uint32_t changes = 0; // the announcements made so far
};

// The blackboards of the network system: the event blackboard "NetEventBB" and the lobby's.
struct NetBlackboards {
    NetBlackboard event{"NetEventBB"};
    NetBlackboard lobby{"lobbyBB"};
};

} // namespace network
