// Platform user ids and their lists.
#include "architecture/high_level/net_session/QeOnlineUserId.h"

#include "base/core/streams/QeBitStream.h"

#include <cinttypes>
#include <cstdio>

namespace qevo {

namespace {

constexpr uint32_t kMaxAccountType = 10;
constexpr uint32_t kMaxUniverse = 5;
constexpr uint32_t kMaxIndividualInstance = 2;

} // namespace

QEerrno QeOnlineUserId::toString(char* buffer, uint32_t length) const
{
    if (buffer == nullptr || length == 0)
        return qeSetErrno(QE_EDOOFUS);
    buffer[0] = 0;
    const int written = snprintf(buffer, length, "%" PRIu64, value);
    // snprintf returns the length it needed: "12345" in a 5-byte buffer gives 5, which counts as
    // cut, and the partial number is wiped.
    if (written < 0 || uint32_t(written) >= length) {
        buffer[0] = 0;
        return qeSetErrno(QE_EDOOFUS);
    }
    return QE_OK;
}

bool QeOnlineUserId::serialise(QeBitStream& stream) const
{
    const bool tagged = stream.writeTag(QE_BITTAG_UINT64);
    // The write stands left of the && so that the 64 bits are attempted even when the tag failed.
    return stream.writeBits(&value, 64) && tagged;
}

bool QeOnlineUserId::deserialise(QeBitStream& stream)
{
    // A local takes the bits, so a failed read cannot leave half an id in value.
    uint64_t read = 0;
    if (!stream.expectTag(QE_BITTAG_UINT64) || !stream.readBits(&read, 64))
        return false;
    value = read;
    return true;
}

bool QeOnlineUserId::isValid() const
{
    const uint32_t type = accountType();
    // The id of no user fails here, its type being 0.
    if (type < kTypeIndividual || type > kMaxAccountType || universe() < 1 || universe() > kMaxUniverse)
        return false;
    if (type == kTypeIndividual)
        return accountNumber() != 0 && instance() <= kMaxIndividualInstance;
    if (type == kTypeClan)
        return accountNumber() != 0 && instance() == 0;
    // The other types up to 10 pass on type and universe alone, even with account number 0.
    return true;
}

bool QeOnlineUserIdList::copyTo(uint32_t index, QeOnlineUserId& out) const
{
    if (index >= used)
        return false;
    out = ids[index];
    return true;
}

QEerrno QeOnlineUserIdList::add(const QeOnlineUserId& id)
{
    if (used == kMaxIds)
        return qeSetErrno(QE_ENOMEM);
    // Duplicates are not filtered out; each takes one of the four slots.
    ids[used++] = id;
    return QE_OK;
}

bool QeOnlineUserIdList::serialise(QeBitStream& stream) const
{
    bool ok = stream.writeRangedInt(used, 0, kMaxIds);
    // Every id is attempted even after a failure, because serialise is called before ok is tested.
    for (uint32_t i = 0; i < used; ++i)
        ok = ids[i].serialise(stream) && ok;
    return ok;
}

bool QeOnlineUserIdList::deserialise(QeBitStream& stream)
{
    uint32_t n = 0;
    // The count bounds the loops over four-element arrays below, so it is checked again after the
    // ranged read.
    if (!stream.readRangedInt(&n, 0, kMaxIds) || n > kMaxIds)
        return false;
    // If the last of three ids is cut short, the first two sit only in this array and the list
    // keeps its old ids.
    QeOnlineUserId read[kMaxIds];
    for (uint32_t i = 0; i < n; ++i)
        if (!read[i].deserialise(stream))
            return false;
    for (uint32_t i = 0; i < n; ++i)
        ids[i] = read[i];
    used = n;
    return true;
}

bool QeOnlineUserIdList::equals(const QeOnlineUserIdList& other) const
{
    if (used != other.used)
        return false;
    // Order counts: {1, 2} and {2, 1} differ. Two empty lists are equal.
    for (uint32_t i = 0; i < used; ++i)
        if (ids[i].getValue() != other.ids[i].getValue())
            return false;
    return true;
}

} // namespace qevo
