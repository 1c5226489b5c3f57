// The render side of QeRenderParameterScope: one object per interface, made by the parameter
// system's scope factory. It queues its registration (command 6), writes through its scope once
// the registration has completed (commands 2 to 5), and its destruction withdraws a registration
// still queued. Render thread only.
#pragma once
#include "renderer/scene/pipeline/QeRnParameterSystem.h"

namespace qevo {

class QeRnParameterScopeObject : public QeRnObject {
public:
    explicit QeRnParameterScopeObject(QeRnParameterSystem& system) : system(system) {}
    ~QeRnParameterScopeObject() override;
    void handleCommand(const QeRnCommandRecord& record, const void* payload) override;

    // From the completion: the entry (null for a name that is no scope).
    void complete(const QeRnScopeEntry* entry);
    const QeRnScopeEntry* getScopeEntry() const { return scopeEntry; }
    bool isPending() const { return pending; }

private:
    QeRnParameterSystem& system;
    const QeRnScopeEntry* scopeEntry = nullptr;
    QeRnScopeCallback callback = nullptr;
    void* context = nullptr;
    QeRenderParameterScope* scope = nullptr;
    bool pending = false;
};

class QeRnParameterScopeFactory : public QeRnObjectFactory {
public:
    QeRnParameterScopeFactory(QeRnParameterSystem& system, QeIAllocPool& pool) : system(system), pool(pool) {}
    QeRnObject* createObject(const void* payload) override;
    void destroyObject(QeRnObject* object) override;

private:
    QeRnParameterSystem& system;
    QeIAllocPool& pool;
};

} // namespace qevo
