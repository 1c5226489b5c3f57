// The parameter-scope render interface: the game opens one per scope it writes through (for
// split screen "player1" to "player4"). Construction queues the scope's registration with the
// parameter system; it completes in a later display-list swap, once the system is built: the
// interface then holds its scope entry and the callback runs (inside the swap, while the update
// thread is idle). Parameter indices come from getParameterIndex once the entry is set.
#pragma once
#include "renderer/scene/interfaces/QeRenderInterface.h"
#include "renderer/scene/pipeline/QeRnParameterSystem.h"

namespace qevo {

enum QeRnParameterScopeCommand : uint32_t {
    QE_RN_SCOPE_SET_VECTORS = 2,  // index, count, then from byte 16 count vectors
    QE_RN_SCOPE_SET_BINDING = 3,  // index, then at byte 8 a QeRnTextureBinding pointer or null
    QE_RN_SCOPE_SET_SAMPLER = 4,  // index, then at byte 8 a sampler
    QE_RN_SCOPE_SET_RESOURCE = 5, // index, then at byte 8 a texture resource
    QE_RN_SCOPE_REGISTER = 6,     // callback, context, interface (address-sized each), then the name with its NUL
};

class QeRenderParameterScope : public QeIRnInterface {
public:
    static const QeObjectTypeInfo typeInfo; // "RParamScope", parent "RnInterface"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // Posts the create record and the registration of `name` (at most 255 characters are kept).
    QeRenderParameterScope(const char* name, QeRnScopeCallback callback, void* context);

    // Null until the registration completes, and for a name that is no scope.
    const QeRnScopeEntry* getScopeEntry() const { return scopeEntry; }
    // The parameter's index in this scope; NO_PARAMETER before completion or when absent.
    uint32_t getParameterIndex(const char* name) const;
    // Command 2 with one vector; command 3 with a binding (null: none).
    void setVector(uint32_t index, const float value[4]);
    void setInt(uint32_t index, const QeRnTextureBinding* binding);

    // Render side, from the completion in the swap.
    void completeRegistration(const QeRnScopeEntry* entry) { scopeEntry = entry; }

private:
    const QeRnScopeEntry* scopeEntry = nullptr;
};

} // namespace qevo
