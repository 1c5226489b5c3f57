// A module system that only answers findModule, from a table the test fills: modules resolve
// their dependencies against it without a module list, threads or schedules.
#pragma once
#include "tasks/modules/QeModuleSystem.h"

#include <map>
#include <string>

namespace qetest {

class QeFakeModuleSystem : public qevo::QeModuleSystem {
public:
    explicit QeFakeModuleSystem(qevo::QeIAllocPool* pool) : QeModuleSystem(pool) {}
    qevo::QeModule* findModule(const char* name) const override
    {
        auto it = modules.find(name);
        return it != modules.end() ? it->second : nullptr;
    }
    std::map<std::string, qevo::QeModule*> modules;
};

} // namespace qetest
