// The file-load monitor ("FileLoadMonitor"): a placeholder with no visible effect.
#pragma once
#include "tasks/modules/QeModule.h"

namespace qevo {

class QeApplicationServices;

class QeFileLoadMonitorModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "FileLoadMonitor", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    QEerrno resolveDependencies(QeModuleSystem& system) override; // 22 without "Application"

private:
    QeApplicationServices* application = nullptr;
    float spinSpeed = 180.0f; // degrees per second
    float spinAngle = 0.0f;   // degrees
};

} // namespace qevo
