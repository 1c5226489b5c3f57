/*
 * Looks up entries of a value set by name and delivers them as integers, floats, texts, lists or
 * offsets of further sets. The typed readers first turn the name into a value id with one shared
 * scan, then interpret that id. For scalars the top byte of the id selects a typed bucket and the
 * low 24 bits an index in it, while texts use bucket 0. A failed lookup ends the read and its code
 * is handed on to the caller.
 */
#include "engine/systems/animation/keyframes/QeKeyframePackageValues.h"

#include "base/core/QeTrace.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeValueType.h"

#include <cstring>
#include <strings.h>

namespace qevo {

// The scan is linear and the first match wins, so a later duplicate is not seen. A name that
// cannot be read ends the scan with 14 even if the wanted entry comes after it.
QEerrno qeKeyframeFindValue(const QeValuePackage& package, uint32_t setOffset, const char* name, uint32_t* valueId)
{
    QeValueSetBlock set;
    QEerrno err = qeValuePackageSet(package, setOffset, &set);
    if (err != 0)
        return err;
    for (uint32_t j = 0; j < set.count; ++j) {
        uint32_t nameId, id;
        qeValueSetEntry(set, j, &nameId, &id);
        const char* entryName = nullptr;
        if (qeValuePackageName(package, nameId, &entryName) != 0)
            return qeSetErrno(QE_EFAULT);
        // At most 16 characters are compared, so names have to differ within that length.
        if (strncasecmp(entryName, name, 16) == 0) {
            *valueId = id;
            return QE_OK;
        }
    }
    return qeSetErrno(QE_ESRCH);
}

// Address of a 4-byte value of one of the two given types.
static QEerrno scalarAt(const QeValuePackage& package, uint32_t id, const QeValueType* a, const QeValueType* b,
                        const uint8_t** at)
{
    if ((id & QE_VALUE_ID_CHILD) != 0 || qeValuePackageCheckId(package, id) != 0)
        return qeSetErrno(QE_EFAULT);
    // Id 0x02000005 means bucket 2, element 5, so the value lies 20 bytes into that bucket. Bucket
    // 0 is refused because it stands for texts.
    uint32_t bucket = id >> 24;
    const QeValuePackageBucket& values = package.buckets[bucket];
    if (bucket == 0 || (values.type != a && values.type != b))
        return qeSetErrno(QE_EFAULT);
    *at = values.values + 4ull * (id & 0xFFFFFFu);
    return QE_OK;
}

// The sign is not kept apart: a signed -1 arrives as 4294967295, so a caller's upper bound check
// also turns negative numbers away. `out` is left untouched on failure.
QEerrno qeKeyframeReadU32(const QeValuePackage& package, uint32_t setOffset, const char* name, uint32_t* out)
{
    uint32_t id;
    QEerrno err = qeKeyframeFindValue(package, setOffset, name, &id);
    const uint8_t* at = nullptr;
    if (err == 0)
        err = scalarAt(package, id, qeValueTypeInt32(), qeValueTypeUInt32(), &at);
    if (err == 0)
        memcpy(out, at, 4);
    return err;
}

QEerrno qeKeyframeReadFloat(const QeValuePackage& package, uint32_t setOffset, const char* name, float* out)
{
    uint32_t id;
    QEerrno err = qeKeyframeFindValue(package, setOffset, name, &id);
    const uint8_t* at = nullptr;
    // Both accepted types are float, and an integer entry is not converted but refused with 14.
    if (err == 0)
        err = scalarAt(package, id, qeValueTypeFloat(), qeValueTypeFloat(), &at);
    if (err == 0)
        memcpy(out, at, 4);
    return err;
}

QEerrno qeKeyframeReadText(const QeValuePackage& package, uint32_t setOffset, const char* name, const char** out)
{
    uint32_t id;
    QEerrno err = qeKeyframeFindValue(package, setOffset, name, &id);
    if (err != 0)
        return err;
    if ((id & QE_VALUE_ID_CHILD) != 0 || (id >> 24) != 0)
        return qeSetErrno(QE_EFAULT);
    uint32_t length;
    return qeValuePackageString(package, id & 0xFFFFFFu, out, &length);
}

QEerrno qeKeyframeReadList(const QeValuePackage& package, uint32_t setOffset, const char* name,
                           QeValueListBlock* out)
{
    uint32_t id;
    QEerrno err = qeKeyframeFindValue(package, setOffset, name, &id);
    if (err != 0)
        return err;
    return qeValuePackageList(package, id, out);
}

// j is not compared with list.count here; the caller has to keep it below.
QEerrno qeKeyframeListSet(const QeValueListBlock& list, uint32_t j, uint32_t* setOffset)
{
    if (!qeValuePackageReference(qeValueListElement(list, j), setOffset))
        return qeSetErrno(QE_EFAULT);
    return QE_OK;
}

} // namespace qevo
