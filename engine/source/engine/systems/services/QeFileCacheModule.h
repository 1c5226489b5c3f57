// The file-cache module ("FileCacheModule"): takes the file-cache pool and the configuration for
// the file cache; in this system it holds no cache of its own.
#pragma once
#include "tasks/modules/QeModule.h"

namespace qevo {

class QeApplicationServices;
class QeConfig;
class QeIAllocPool;

class QeFileCacheModule : public QeModule {
public:
    static const QeObjectTypeInfo typeInfo; // "FileCacheModule", parent "Module"
    const QeObjectTypeInfo* getTypeInfo() const override;

    QEerrno resolveDependencies(QeModuleSystem& system) override; // 22 without "Application"
    QEerrno initialise() override; // the configuration and "IXO_FILE_CACHE" of "APPLICATION"; 0
    QEerrno shutdown() override;   // 0

    QeIAllocPool* getPool() const { return pool; }
    QeConfig* getConfig() const { return config; }

private:
    QeApplicationServices* application = nullptr;
    QeIAllocPool* pool = nullptr;
    QeConfig* config = nullptr;
};

} // namespace qevo
