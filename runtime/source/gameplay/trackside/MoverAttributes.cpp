// The designer attribute readers of the track-object components.
#include "gameplay/trackside/MoverAttributes.h"

#include "base/core/maths/QeVector.h"
#include "base/core/text/QeString.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"

#include <cstring>

namespace game {
namespace attributes {

using namespace qevo;

// A property's value as one byte (bools) or four (floats); 87 when no scope has it.
QEerrno readBool(const QeGameObjectScopeChain& scopes, const char* property, bool* out)
{
    // A property that exists but holds text or has no bytes still returns success and leaves the
    // output at the caller's default. Otherwise the first byte decides, and nonzero means true.
    const QeTypedValue* value = scopes.find(property);
    if (value == nullptr)
        return QeGameObjectBuildContext::reportMissing(QE_ENOATTR, property, "bool");
    if (value->type()->size() >= 1 && !value->type()->isText())
        *out = *static_cast<const uint8_t*>(value->data()) != 0;
    return QE_OK;
}

QEerrno readFloat(const QeGameObjectScopeChain& scopes, const char* property, float* out)
{
    // The lookup comes first because the result of getFloat is dropped; this test alone reports a
    // missing attribute.
    if (scopes.find(property) == nullptr)
        return QeGameObjectBuildContext::reportMissing(QE_ENOATTR, property, "float");
    scopes.getFloat(property, out);
    return QE_OK;
}

QEerrno readShortName(const QeGameObjectScopeChain& scopes, const char* property, char out[16])
{
    const QeTypedValue* value = scopes.find(property);
    if (value == nullptr)
        return QeGameObjectBuildContext::reportMissing(QE_ENOATTR, property, "name");
    // The name is built in a zeroed buffer, so all sixteen output bytes are defined and
    // terminated. "MovingPlatform_01" becomes "MovingPlatform_", and a value that is neither text
    // nor sixteen bytes long gives an empty name.
    char bytes[16] = {};
    if (value->type()->isText()) {
        const char* text = static_cast<const QeStringBase*>(value->data())->c_str();
        if (text != nullptr)
            std::strncpy(bytes, text, 15);
    } else if (value->type()->size() >= 16) {
        std::memcpy(bytes, value->data(), 16);
        bytes[15] = '\0';
    }
    std::memcpy(out, bytes, 16);
    return QE_OK;
}

QEerrno readVector(const QeGameObjectScopeChain& scopes, const char* property, QeVector4* out)
{
    if (scopes.find(property) == nullptr)
        return QeGameObjectBuildContext::reportMissing(QE_ENOATTR, property, "vector");
    // Reading into a copy keeps the caller's vector whole when the value can't be converted, which
    // still counts as success.
    QeVector4 v = *out;
    if (scopes.getVector(property, &v) == QE_OK)
        *out = v;
    return QE_OK;
}

QEerrno readText(const QeGameObjectScopeChain& scopes, const char* property, char* out, uint32_t bytes)
{
    if (bytes == 0)
        return QE_EINVAL;
    // Cleared before the lookup, so a missing or non-text attribute leaves an empty string. With
    // bytes at 8, "CheckpointA" is cut to "Checkpo" plus the terminator.
    out[0] = '\0';
    const QeTypedValue* value = scopes.find(property);
    if (value == nullptr)
        return QeGameObjectBuildContext::reportMissing(QE_ENOATTR, property, "text");
    if (value->type()->isText()) {
        const char* text = static_cast<const QeStringBase*>(value->data())->c_str();
        if (text != nullptr) {
            std::strncpy(out, text, bytes - 1);
            out[bytes - 1] = '\0';
        }
    }
    return QE_OK;
}

} // namespace attributes
} // namespace game
