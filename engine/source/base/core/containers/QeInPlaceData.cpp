// In-place reference helpers.
#include "base/core/containers/QeInPlaceData.h"

#include <cstring>

namespace qevo {

// Turns references stored inside loaded data into usable addresses: a self-relative word, a packed
// table and element word, and blocks recognised by a leading tag. The functions share no state,
// and only the idi bind writes into the data, so a second bind with the same owner word matches at
// once.
QeResolvedPointer qeResolveSelfPointer(uint32_t word, const void* base)
{
    QeResolvedPointer result{base, nullptr};
    if ((word & 0x80000000u) != 0)
        result.target = static_cast<const uint8_t*>(base) + (word & 0x7FFFFFu);
    return result;
}

QEerrno qeResolveTableRef(const QeRefTables& tables, uint32_t reference, void* out)
{
    uint32_t table = reference >> 24;
    uint32_t element = reference & 0xFFFFFFu;
    if (table >= tables.count)
        return qeSetErrno(QE_EFAULT);
    if (table == 0)
        return QE_OK;
    if (tables.elementCounts != nullptr && element >= tables.elementCounts[table])
        return qeSetErrno(QE_EFAULT);
    uint32_t size = tables.elementSizes[table];
    // Elements follow a 16-byte lead: element 3 of size 8 is read from byte 16 + 3 * 8 = 40. The
    // 64-bit product cannot wrap.
    memcpy(out, tables.blocks[table] + 16 + uint64_t(element) * size, size);
    return QE_OK;
}

QEerrno qeBindIdiBlock(uint32_t ownerWord, void* block, void** out)
{
    *out = block;
    uint32_t first;
    memcpy(&first, block, 4);
    if (first == ownerWord)
        return QE_OK;
    if (memcmp(block, "!idi", 4) != 0)
        return QE_EFAULT;
    memcpy(block, &ownerWord, 4);
    return QE_OK;
}

QEerrno qeBindIliBlock(const void* block, const void** out)
{
    if (memcmp(block, "!ili", 4) != 0)
        return QE_EFAULT;
    *out = block;
    return QE_OK;
}

} // namespace qevo
