// The string table. Texts are interned through a hash of their bytes, so loading a bank costs
// one probe per name however many names are stored; an equal text always reuses its offset.
#include "architecture/high_level/sound/documents/QeSoundStringTable.h"

#include "base/core/containers/QeHashMap.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"

#include <cstring>

namespace qevo {

// Stores texts in one growing buffer and binds 32-bit ids and 64-bit guids to byte offsets in it.
// An add interns its text and then binds the key to the offset, while a look-up goes from key to
// offset to pointer. Offsets rather than pointers are kept because growTo moves the buffer. Offset
// 0 doubles as the failure value of intern.
static const char kInvalidStringId[] = "<unknown/invalid-string-id>";
static const uint32_t kMaxNames = 1u << 24;
static QeSoundStringTable* s_table = nullptr;

// Text hash -> offsets (a run per hash), id -> offset, guid -> offset.
class QeSoundStringIndex {
public:
    explicit QeSoundStringIndex(QeIAllocPool& pool)
        : texts(pool, 64, kMaxNames, 4.0f, true), ids(pool, 64, kMaxNames), guids(pool, 64, kMaxNames)
    {
    }
    // Different texts may share a hash, so one hash can have several entries, and intern compares
    // the bytes of each.
    QeHashMap<uint32_t, uint32_t> texts;
    QeHashMap<uint32_t, uint32_t> ids;
    QeHashMap<uint64_t, uint32_t> guids;
};

// Multiplies by 33 and adds each byte, wrapping at 32 bits. For "a" this gives 5381 * 33 + 97 =
// 177670, and an empty text gives 5381.
static uint32_t hashText(const char* text)
{
    uint32_t hash = 5381;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
        hash = hash * 33 + *p;
    return hash;
}

QeSoundStringTable::QeSoundStringTable(QeIAllocPool& generalPool, QeIAllocPool& stringPool, uint32_t initialCapacity)
    : general(&generalPool), strings(&stringPool), buffer(nullptr), used(0), capacity(0), index(nullptr)
{
    index = qeNewFromPool<QeSoundStringIndex>(general, *general);
    // The first block must at least hold the placeholder, which takes 28 bytes with its
    // terminator, so the first interned text lands at offset 28.
    const uint32_t wanted = initialCapacity > sizeof(kInvalidStringId) ? initialCapacity : sizeof(kInvalidStringId);
    if (growTo(wanted)) {
        memcpy(buffer, kInvalidStringId, sizeof(kInvalidStringId));
        used = sizeof(kInvalidStringId);
    }
}

QeSoundStringTable::~QeSoundStringTable()
{
    release();
    qeDeleteFromPoolAndNull(general, index);
}

void QeSoundStringTable::release()
{
    if (buffer != nullptr)
        strings->deallocate(buffer);
    buffer = nullptr;
    used = capacity = 0;
    if (index != nullptr) {
        index->texts.clear();
        index->ids.clear();
        index->guids.clear();
    }
}

bool QeSoundStringTable::growTo(uint32_t needed)
{
    // Doubles, or takes the needed size when that is larger: from 4096, a need of 4100 gives 8192
    // and a need of 10000 gives 10000. On failure the old buffer stays in place.
    uint32_t wanted = capacity * 2 >= needed ? capacity * 2 : needed;
    char* grown = static_cast<char*>(strings->allocate(wanted, 1));
    if (grown == nullptr)
        return false;
    if (buffer != nullptr) {
        memcpy(grown, buffer, used);
        strings->deallocate(buffer);
    }
    buffer = grown;
    capacity = wanted;
    return true;
}

const char* QeSoundStringTable::textAt(uint32_t offset) const
{
    return buffer != nullptr && offset < used ? buffer + offset : kInvalidStringId;
}

// The offset of an equal stored text, or of the text appended; 0 when it cannot be stored.
uint32_t QeSoundStringTable::intern(const char* text)
{
    if (index == nullptr || buffer == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return 0;
    }
    const uint32_t hash = hashText(text);
    for (auto* node = index->texts.find(hash); node != index->texts.end() && node->value.key == hash;
         node = index->texts.next(node)) {
        if (strcmp(buffer + node->value.value, text) == 0)
            return node->value.value;
    }
    const size_t length = strlen(text) + 1;
    // The length is tested against the room left below 2 GiB first, so the sum and its cast to 32
    // bits cannot wrap.
    if (length > 0x7FFFFFFFu - used || (used + length > capacity && !growTo(uint32_t(used + length)))) {
        qeSetErrno(QE_ENOMEM);
        return 0;
    }
    const uint32_t offset = used;
    // The index entry is made before the bytes are copied and used moves on, so a failed insert
    // leaves the buffer contents as they were.
    if (index->texts.insert(hash, offset) != QE_OK) {
        qeSetErrno(QE_ENOMEM);
        return 0;
    }
    memcpy(buffer + offset, text, length);
    used += uint32_t(length);
    return offset;
}

// An existing key is overwritten in place, which needs no room in the map, so rebinding works even
// when the map is full.
template <class Map, class Key>
static QEerrno bind(Map& map, Key key, uint32_t offset)
{
    if (uint32_t* bound = map.findValue(key)) {
        *bound = offset;
        return QE_OK;
    }
    return map.insert(key, offset) == QE_OK ? QE_OK : qeSetErrno(QE_ENOMEM);
}

QEerrno QeSoundStringTable::addIdName(uint32_t id, const char* text)
{
    // Null text skips intern and binds offset 0, the same outcome as a text that could not be
    // stored: the key reads the placeholder and the call returns QE_ENOMEM.
    const uint32_t offset = text != nullptr ? intern(text) : 0;
    if (index == nullptr)
        return qeSetErrno(QE_ENOMEM);
    const QEerrno err = bind(index->ids, id, offset);
    return err != QE_OK ? err : (offset == 0 ? QE_ENOMEM : QE_OK);
}

QEerrno QeSoundStringTable::addGuidName(uint64_t guid, const char* text)
{
    const uint32_t offset = text != nullptr ? intern(text) : 0;
    if (index == nullptr)
        return qeSetErrno(QE_ENOMEM);
    const QEerrno err = bind(index->guids, guid, offset);
    return err != QE_OK ? err : (offset == 0 ? QE_ENOMEM : QE_OK);
}

const char* QeSoundStringTable::idName(uint32_t id) const
{
    const uint32_t* offset = index != nullptr ? index->ids.findValue(id) : nullptr;
    return offset != nullptr ? textAt(*offset) : nullptr;
}

const char* QeSoundStringTable::guidName(uint64_t guid) const
{
    const uint32_t* offset = index != nullptr ? index->guids.findValue(guid) : nullptr;
    return offset != nullptr ? textAt(*offset) : nullptr;
}

void qeSoundSetStringTable(QeSoundStringTable* table)
{
    s_table = table;
}

QeSoundStringTable* qeSoundGetStringTable()
{
    return s_table;
}

} // namespace qevo
