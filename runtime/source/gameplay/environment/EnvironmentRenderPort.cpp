// The renderer's parameter scopes behind the environment's port. A scope's ready callback runs in
// the display-list swap (update thread idle) and hands the listener the scope's name table.
#include "gameplay/environment/EnvironmentRenderPort.h"

#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "renderer/scene/interfaces/QeRenderParameterScope.h"

namespace game {

// Connects the environment's port to the renderer's parameter scopes. A scope is opened with the
// listener as its callback context; once ready, it is wrapped in a short-lived name table and
// given to the listener, which turns names into the 16-bit indices that later setVector and
// setTexture calls expect. resolveAgain repeats that step for a scope that already has its entry.
// The name table lives on the stack during the callback, so a listener must keep the indices and
// not the table.
EnvironmentRenderPort::~EnvironmentRenderPort() = default;

namespace {

class ScopeNames final : public EnvironmentParameterNames {
public:
    explicit ScopeNames(const qevo::QeRenderParameterScope& s) : scope(s) {}
    uint16_t findByName(const char* name) const override
    {
        // The scope's index is 32 bits wide. Anything from 0xFFFF up becomes kMissing, since a
        // plain cast would turn 0x10000 into the valid-looking index 0.
        const uint32_t index = scope.getParameterIndex(name);
        return index >= kMissing ? kMissing : uint16_t(index);
    }

private:
    const qevo::QeRenderParameterScope& scope;
};

void onScopeReady(void* context, const char* name, qevo::QeRenderParameterScope* scope)
{
    if (scope == nullptr || name == nullptr)
        return;
    const ScopeNames names(*scope);
    static_cast<EnvironmentScopeListener*>(context)->onScopeReady(name, names);
}

class RendererPort final : public EnvironmentRenderPort {
public:
    explicit RendererPort(qevo::QeIAllocPool& p) : pool(p) {}
    void* openScope(const char* name, EnvironmentScopeListener& listener) override
    {
        // The context is stored untyped and cast back to EnvironmentScopeListener in onScopeReady,
        // so the pointer passed here must have exactly that type.
        return qevo::qeNewFromPool<qevo::QeRenderParameterScope>(&pool, name, &onScopeReady, &listener);
    }
    void closeScope(void* scope) override
    {
        if (scope != nullptr)
            qevo::qeDeleteFromPool(&pool, static_cast<qevo::QeRenderParameterScope*>(scope));
    }
    void setVector(void* scope, uint16_t index, const float value[4]) override
    {
        // Writes to an unopened scope or an unresolved name are dropped, so callers may write
        // before the ready callback has run.
        if (scope != nullptr && index != EnvironmentParameterNames::kMissing)
            static_cast<qevo::QeRenderParameterScope*>(scope)->setVector(index, value);
    }
    void resolveAgain(void* scope, EnvironmentScopeListener& listener) override
    {
        const auto* s = static_cast<const qevo::QeRenderParameterScope*>(scope);
        const qevo::QeRnScopeEntry* entry = s != nullptr ? s->getScopeEntry() : nullptr;
        // Without an entry the scope is still waiting, and its ready callback will deliver the
        // names later.
        if (entry == nullptr)
            return;
        const ScopeNames names(*s);
        listener.onScopeReady(entry->name, names);
    }
    void setTexture(void* scope, uint16_t index, const void* texture) override
    {
        if (scope != nullptr && index != EnvironmentParameterNames::kMissing)
            static_cast<qevo::QeRenderParameterScope*>(scope)->setInt(
                index, static_cast<const qevo::QeRnTextureBinding*>(texture));
    }

private:
    qevo::QeIAllocPool& pool;
};

} // namespace

EnvironmentRenderPort* createEnvironmentRendererPort(qevo::QeIAllocPool& pool)
{
    return qevo::qeNewFromPool<RendererPort>(&pool, pool);
}

} // namespace game
