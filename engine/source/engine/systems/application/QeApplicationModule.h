// The engine module "Application": the application's shared services (see
// QeApplicationServices) and the storage set-up's life cycle. Modules below the application
// reach the services through qeFindApplicationServices; this header is the application's own.
#pragma once

#include "tasks/modules/QeApplicationServices.h"

namespace qevo {

class QeApplicationModule : public QeApplicationServices {
public:
    QeApplicationModule();
    ~QeApplicationModule() override;

    // Creates the storage set-up in ("APPLICATION", "IXO_APPLICATION") and initialises it: its
    // code; 14 without the pool, 12 when the pool refuses.
    QEerrno initialise() override;
    QEerrno update(const QeFrameTiming& timing) override; // the storage's per-frame update
    // Shuts the storage down and frees it: its code; 12 without the pool, 14 without storage.
    QEerrno shutdown() override;
};

// The "Application" module of `system`, or null.
QeApplicationModule* qeFindApplicationModule(QeModuleSystem* system);

} // namespace qevo
