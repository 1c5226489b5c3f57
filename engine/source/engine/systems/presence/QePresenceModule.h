// The presence module (listed as "Presence", type record "PresenceModule"): hosts the online
// platform's rich-presence service and the local users (its companion object) in the module
// schedule. Its scheduler entry updates the service and then the local users (their queued
// notifications and the sign-in states they poll), once per frame. Every operation runs on the
// update thread.
#pragma once
#include "tasks/modules/QeModule.h"

namespace qevo {

class QeApplicationServices;
class QeDebugOSDModule;
class QeIAllocPool;
class QeInputSystemModule;
class QeLocalUsers;
class QePresenceService;

class QePresenceModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "PresenceModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;
    ~QePresenceModule() override;

    // Set before initialise by whoever runs the module without an application (tests);
    // otherwise the pool is "IXO_NETWORK_MISC" of "UPDATE".
    void setPool(QeIAllocPool* newPool) { pool = newPool; }

    // "Application" and "InputSystem" are required (22 when either is missing or of another
    // type); "DebugOSD" is kept when present with its type.
    QEerrno resolveDependencies(QeModuleSystem& system) override;
    // 14 without the pool, 12 when the service or the local users cannot be made. The primary
    // user's name is the setting "Online.localUserName" when set, else the platform's.
    QEerrno initialise() override;
    QEerrno schedulerEntry(const QeFrameTiming& timing) override;
    // Destroys the service and the local users; 0.
    QEerrno shutdown() override;

    QePresenceService* getPresenceService() const { return presence; }
    QeLocalUsers* getLocalUsers() const { return localUsers; } // null before initialise

private:
    QeApplicationServices* application = nullptr;
    QeInputSystemModule* input = nullptr;
    QeDebugOSDModule* debugOSD = nullptr; // optional
    QeIAllocPool* pool = nullptr;
    QePresenceService* presence = nullptr; // owned, from pool
    QeLocalUsers* localUsers = nullptr;    // owned, from pool
};

} // namespace qevo
