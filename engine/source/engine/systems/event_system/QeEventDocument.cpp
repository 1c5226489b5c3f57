// Event-graph document reads over a checked value package.
#include "engine/systems/event_system/QeEventDocument.h"

#include "base/core/values/QeValueTree.h"
#include "base/core/values/QeValueType.h"

#include <cstring>
#include <strings.h>

namespace qevo {

// Scans the entries in order, so the first of several equal names wins. The word is written only
// on a match, and a miss returns its code without calling qeSetErrno, which leaves that choice to
// the caller.
QEerrno qeEventFindValue(const QeValuePackage& package, const QeValueSetBlock& set, const char* name, uint32_t* word)
{
    QeValueName key = {};
    key.set(name);
    for (uint32_t j = 0; j < set.count; ++j) {
        uint32_t nameId = 0, valueId = 0;
        qeValueSetEntry(set, j, &nameId, &valueId);
        const char* entryName = nullptr;
        // One unreadable entry name ends the whole search, even if a later entry would have
        // matched.
        if (qeValuePackageName(package, nameId, &entryName) != QE_OK)
            return QE_EFAULT;
        if (strncasecmp(key.text(), entryName, 16) == 0) {
            *word = valueId;
            return QE_OK;
        }
    }
    return QE_ESRCH;
}

QEerrno qeEventFindList(const QeValuePackage& package, const QeValueSetBlock& set, const char* name,
                        QeValueListBlock* list)
{
    uint32_t word = 0;
    QEerrno err = qeEventFindValue(package, set, name, &word);
    if (err != QE_OK)
        return err;
    return qeValuePackageList(package, word, list);
}

QEerrno qeEventFindSet(const QeValuePackage& package, const QeValueSetBlock& set, const char* name,
                       QeValueSetBlock* child)
{
    uint32_t word = 0;
    QEerrno err = qeEventFindValue(package, set, name, &word);
    if (err != QE_OK)
        return err;
    uint32_t offset = 0;
    // A word that is not a reference has no usable offset, so it is refused before the set is
    // read.
    if (!qeValuePackageReference(word, &offset))
        return qeSetErrno(QE_EFAULT);
    return qeValuePackageSet(package, offset, child);
}

QEerrno qeEventListSet(const QeValuePackage& package, const QeValueListBlock& list, uint32_t j, QeValueSetBlock* out)
{
    uint32_t offset = 0;
    // The index test must come first: it keeps an element past the end of the list from being
    // read.
    if (j >= list.count || !qeValuePackageReference(qeValueListElement(list, j), &offset))
        return qeSetErrno(QE_EFAULT);
    return qeValuePackageSet(package, offset, out);
}

QEerrno qeEventValueBytes(const QeValuePackage& package, uint32_t valueId, const QeValueType** type,
                          const uint8_t** bytes)
{
    // The id must pass these checks before its parts index the bucket table below; on failure the
    // outputs stay untouched.
    if ((valueId & QE_VALUE_ID_CHILD) != 0 || qeValuePackageCheckId(package, valueId) != QE_OK)
        return qeSetErrno(QE_EFAULT);
    // The top 8 bits pick the bucket and the low 24 the position: 0x03000005 is value 5 of bucket
    // 3, 20 bytes in when the type's size is 4.
    uint32_t bucket = valueId >> 24;
    uint32_t position = valueId & 0xFFFFFFu;
    if (bucket == 0) {
        const char* text = nullptr;
        uint32_t length = 0;
        qeValuePackageString(package, position, &text, &length);
        *type = nullptr;
        *bytes = reinterpret_cast<const uint8_t*>(text);
        return QE_OK;
    }
    const QeValuePackageBucket& b = package.buckets[bucket];
    *type = b.type;
    *bytes = b.values + uint64_t(position) * b.type->size();
    return QE_OK;
}

QEerrno qeEventReadInt(const QeValuePackage& package, uint32_t valueId, int32_t* out)
{
    const QeValueType* type = nullptr;
    const uint8_t* bytes = nullptr;
    QEerrno err = qeEventValueBytes(package, valueId, &type, &bytes);
    if (err != QE_OK)
        return err;
    // Types are compared by address. Unsigned values pass with their bits unchanged, so 0xFFFFFFFF
    // reads as -1 and callers must range-check counts and sizes.
    if (type != qeValueTypeInt32() && type != qeValueTypeUInt32())
        return qeSetErrno(QE_EFAULT);
    memcpy(out, bytes, 4);
    return QE_OK;
}

QEerrno qeEventReadText(const QeValuePackage& package, uint32_t valueId, const char** text)
{
    const QeValueType* type = nullptr;
    const uint8_t* bytes = nullptr;
    QEerrno err = qeEventValueBytes(package, valueId, &type, &bytes);
    if (err != QE_OK)
        return err;
    // A null type marks a bucket 0 string; typed values are refused. The text is not copied here.
    if (type != nullptr)
        return qeSetErrno(QE_EFAULT);
    *text = reinterpret_cast<const char*>(bytes);
    return QE_OK;
}

QEerrno qeEventFindInt(const QeValuePackage& package, const QeValueSetBlock& set, const char* name, int32_t* out)
{
    uint32_t word = 0;
    QEerrno err = qeEventFindValue(package, set, name, &word);
    // Records the error here because a plain miss in qeEventFindValue does not.
    if (err != QE_OK)
        return qeSetErrno(err);
    return qeEventReadInt(package, word, out);
}

} // namespace qevo
