// What the environment needs of the renderer's parameter scopes, as an interface it owns so the
// system runs without a renderer (tests record the writes). The game's port opens one
// QeRenderParameterScope per local viewport; writes post records into the display list, which
// the render thread executes a frame later. Update thread only, except the ready callback.
#pragma once
#include <cstdint>

namespace qevo {
class QeIAllocPool;
}

namespace game {

// A scope's name table as the ready callback sees it.
class EnvironmentParameterNames {
public:
    static constexpr uint16_t kMissing = 0xFFFF;
    virtual uint16_t findByName(const char* name) const = 0; // kMissing when absent

protected:
    ~EnvironmentParameterNames() = default;
};

// Called once a scope exists, with its name and name table (for the game's port inside the
// frame's synchronise step, while the update thread is idle).
class EnvironmentScopeListener {
public:
    virtual void onScopeReady(const char* name, const EnvironmentParameterNames& names) = 0;

protected:
    ~EnvironmentScopeListener() = default;
};

class EnvironmentRenderPort {
public:
    virtual ~EnvironmentRenderPort();
    // Opens the scope `name`; null when it cannot be made. The listener must outlive the scope.
    virtual void* openScope(const char* name, EnvironmentScopeListener& listener) = 0;
    virtual void closeScope(void* scope) = 0;
    virtual void setVector(void* scope, uint16_t index, const float value[4]) = 0;
    // A texture binding of the renderer's (null: none).
    virtual void setTexture(void* scope, uint16_t index, const void* texture) = 0;
    // Main thread, update thread idle: a scope that is ready hands its name table to the listener
    // again (the renderer laid its parameters out anew); nothing for one still waiting.
    virtual void resolveAgain(void* scope, EnvironmentScopeListener& listener) { (void)scope, (void)listener; }
};

// The port over the renderer's parameter scopes, scopes from `pool`; null when the pool refuses.
// Destroy it through the same pool (qeDeleteFromPool).
EnvironmentRenderPort* createEnvironmentRendererPort(qevo::QeIAllocPool& pool);

} // namespace game
