// Parameter-scope interface posts.
#include "renderer/scene/interfaces/QeRenderParameterScope.h"

#include "base/core/QeObjectTypeInfo.h"

#include <cstring>

namespace qevo {

const QeObjectTypeInfo QeRenderParameterScope::typeInfo("RParamScope", "QeRenderParameterScope",
                                                        &QeIRnInterface::typeInfo);

const QeObjectTypeInfo* QeRenderParameterScope::getTypeInfo() const { return &typeInfo; }

QeRenderParameterScope::QeRenderParameterScope(const char* name, QeRnScopeCallback callback, void* context)
    : QeIRnInterface(&typeInfo, 0)
{
    // A null name is registered as an empty one, and a longer name is cut at 255 characters.
    const size_t length = name != nullptr ? strnlen(name, 255) : 0;
    const uint32_t head = 3 * sizeof(void*);
    // With 8-byte pointers "player1" needs 24 + 7 + 1 = 32 bytes, the last one for the NUL.
    uint8_t* out = static_cast<uint8_t*>(post(QE_RN_SCOPE_REGISTER, head + static_cast<uint32_t>(length) + 1));
    if (out == nullptr)
        return;
    // The interface's own address travels in the record so that the completion can hand the scope
    // entry back; the object must still exist then.
    QeRenderParameterScope* self = this;
    memcpy(out, &callback, sizeof(void*));
    memcpy(out + sizeof(void*), &context, sizeof(void*));
    memcpy(out + 2 * sizeof(void*), &self, sizeof(void*));
    if (length != 0)
        memcpy(out + head, name, length);
    out[head + length] = 0;
}

uint32_t QeRenderParameterScope::getParameterIndex(const char* name) const
{
    // Before registration completes there is no entry to search, so callers must ask again later
    // and not keep this result.
    if (scopeEntry == nullptr || scopeEntry->system == nullptr)
        return QeRnParameterSystem::NO_PARAMETER;
    return scopeEntry->system->findParameter(scopeEntry->scopeIndex, name);
}

void QeRenderParameterScope::setVector(uint32_t index, const float value[4])
{
    uint8_t* out = static_cast<uint8_t*>(post(QE_RN_SCOPE_SET_VECTORS, 32));
    if (out == nullptr)
        return;
    // The 16-byte head puts the vector at byte 16, which makes 32 bytes in all.
    const uint32_t head[4] = {index, 1, 0, 0};
    memcpy(out, head, sizeof(head));
    memcpy(out + 16, value, 16);
}

void QeRenderParameterScope::setInt(uint32_t index, const QeRnTextureBinding* binding)
{
    uint8_t* out = static_cast<uint8_t*>(post(QE_RN_SCOPE_SET_BINDING, 8 + sizeof(void*)));
    if (out == nullptr)
        return;
    memset(out, 0, 8);
    memcpy(out, &index, 4);
    // The pointer is stored, not the binding, so the binding must stay valid until the record has
    // executed.
    memcpy(out + 8, &binding, sizeof(void*));
}

} // namespace qevo
