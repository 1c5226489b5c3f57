// Who a player is to the online platform: a 64-bit platform user id (bits 0-31 account number,
// 32-51 instance, 52-55 account type, 56-63 universe; 0 means no user), compared, ordered,
// printed and carried in bit streams; and short lists of them (one machine's local users).
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeBitStream;

class QeOnlineUserId {
public:
    static constexpr uint32_t kTypeIndividual = 1;
    static constexpr uint32_t kTypeClan = 7;
    static constexpr uint32_t kTypeChat = 8;
    static constexpr uint32_t kLobbyInstanceFlag = 1u << 18;

    QeOnlineUserId() = default;
    explicit QeOnlineUserId(uint64_t raw) : value(raw) {}

    uint64_t getValue() const { return value; }
    void setValue(uint64_t raw) { value = raw; }
    bool isNone() const { return value == 0; }

    uint32_t accountNumber() const { return uint32_t(value); }
    uint32_t instance() const { return uint32_t(value >> 32) & 0xFFFFFu; }
    uint32_t accountType() const { return uint32_t(value >> 52) & 0xFu; }
    uint32_t universe() const { return uint32_t(value >> 56); }

    // Two ids of no user (0) are equal too.
    bool equals(const QeOnlineUserId& other) const { return value == other.value; }
    uint32_t compare(const QeOnlineUserId& other) const { return value == other.value ? 0 : 1; } // 0 equal, 1 not
    // Unsigned order. Maps keyed by ids run from the largest down.
    bool isGreater(const QeOnlineUserId& other) const { return value > other.value; }
    // Unsigned decimal ("0" for no user); 88 when the buffer is too short.
    QEerrno toString(char* buffer, uint32_t length) const;
    // Tag 9 in a tagged stream, then 64 raw bits. Reading leaves the id unchanged on failure.
    bool serialise(QeBitStream& stream) const;
    bool deserialise(QeBitStream& stream);
    // The platform's rule: a known type and universe, an individual's account number and instance.
    bool isValid() const;
    bool isLobby() const { return accountType() == kTypeChat && (instance() & kLobbyInstanceFlag) != 0; }

private:
    uint64_t value = 0;
};

// A machine's local users as ids: at most four in messages.
class QeOnlineUserIdList {
public:
    static constexpr uint32_t kMaxIds = 4;

    uint32_t count() const { return used; }
    const QeOnlineUserId& get(uint32_t index) const { return ids[index]; }
    // False when the index is outside the list.
    bool copyTo(uint32_t index, QeOnlineUserId& out) const;
    // 12 when the list is full.
    QEerrno add(const QeOnlineUserId& id);
    void clear() { used = 0; }
    // The count as a ranged integer 0 to 4, then each id.
    bool serialise(QeBitStream& stream) const;
    // False (the list unchanged) on a short or malformed stream or a count above 4.
    bool deserialise(QeBitStream& stream);
    bool equals(const QeOnlineUserIdList& other) const;

private:
    QeOnlineUserId ids[kMaxIds];
    uint32_t used = 0;
};

} // namespace qevo
