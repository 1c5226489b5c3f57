// Node property sets.
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"

#include "architecture/high_level/ui/QeUIString.h"
#include "base/core/maths/QeVector.h"

#include <cstring>

namespace qevo {

// A type mismatch is recorded; an absent key is only returned.
static QEerrno typed(QEerrno err)
{
    // QE_EFAULT is the wrong-type code. An absent key passes through unrecorded, so a node can
    // probe for optional properties without leaving an error behind.
    return err == QE_EFAULT ? qeSetErrno(err) : err;
}

QEerrno QeUIPropertyReader::getUInt(const char* key, uint32_t* out) const { return typed(qeUIDictGetUInt(dict, key, out)); }
QEerrno QeUIPropertyReader::getInt(const char* key, int32_t* out) const { return typed(qeUIDictGetInt(dict, key, out)); }
QEerrno QeUIPropertyReader::getFloat(const char* key, float* out) const { return typed(qeUIDictGetFloat(dict, key, out)); }
QEerrno QeUIPropertyReader::getBool(const char* key, bool* out) const { return typed(qeUIDictGetBool(dict, key, out)); }
QEerrno QeUIPropertyReader::getMatrix(const char* key, QeMatrix4* out) const { return typed(qeUIDictGetMatrix(dict, key, out)); }
QEerrno QeUIPropertyReader::getVector(const char* key, QeVector4* out) const { return typed(qeUIDictGetVector(dict, key, out)); }
QEerrno QeUIPropertyReader::getAssetId(const char* key, uint64_t* out) const { return typed(qeUIDictGetAssetId(dict, key, out)); }

QEerrno QeUIPropertyReader::readText(const char* key, char* out, uint32_t capacity) const
{
    // Hands back the lookup's code without recording it. readString and readGrowableText add the
    // recording, and getText reduces the code to a bool.
    return qeUIDictCopyText(dict, key, out, capacity);
}

QEerrno QeUIPropertyReader::readString(const char* key, char* out, uint32_t capacity) const
{
    const QEerrno err = readText(key, out, capacity);
    return err != QE_OK ? qeSetErrno(err) : QE_OK;
}

QEerrno QeUIPropertyReader::readGrowableText(const char* key, QeUIString& out) const
{
    char text[256]; // a document's texts are at most 255 characters
    const QEerrno err = readText(key, text, sizeof(text));
    if (err != QE_OK)
        return qeSetErrno(err);
    // Reached only after a successful read, so on failure the string keeps its old contents.
    out.assign(text);
    return QE_OK;
}

QEerrno QeUIPropertyReader::readPropertySet(const char* key, QeUIPropertyReader* out) const
{
    uint32_t word = 0;
    const QEerrno err = qeUIDictFind(dict, key, &word);
    if (err != QE_OK)
        return qeSetErrno(err);
    QeUIDocDict nested;
    // *out is replaced only once the nested dictionary is bound; on either failure the caller's
    // reader is unchanged.
    if (qeUIBindDict(*package, word, &nested) != QE_OK)
        return qeSetErrno(QE_EIO);
    *out = QeUIPropertyReader(*package, nested);
    return QE_OK;
}

void QeUIPropertyReader::getTextView(const char* key, const char** text, uint32_t* length) const
{
    // A wrong type is treated like an absent key. The view is never null on failure, so callers
    // may use it without a test.
    if (qeUIDictGetText(dict, key, text, length) != QE_OK) {
        *text = "";
        *length = 0;
    }
}

bool QeUIPropertyReader::getText(const char* key, char* out, uint32_t capacity) const
{
    return readText(key, out, capacity) == QE_OK;
}

bool QeUIPropertyReader::getNumber(const char* key, double* out) const
{
    int32_t integer = 0;
    float real = 0.0f;
    // Tries the integer first, then the float, so a stored 3 reads as 3.0. It calls the dictionary
    // directly because the typed getters would record a mismatch for every float property tried as
    // an integer. When both fail, *out is untouched.
    if (qeUIDictGetInt(dict, key, &integer) == QE_OK) {
        *out = integer;
        return true;
    }
    if (qeUIDictGetFloat(dict, key, &real) == QE_OK) {
        *out = real;
        return true;
    }
    return false;
}

} // namespace qevo
