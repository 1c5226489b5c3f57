// The properties, script and debug modules find what they need through the module system: each
// refuses with 22 without "Application", and takes its pool from the application's heap contexts.
#include "architecture/high_level/debug/QeDebugConsoleModule.h"
#include "architecture/high_level/debug/QeDebugDrawModule.h"
#include "architecture/high_level/debug/QeDebugOSDModule.h"
#include "base/core/QePropertiesModule.h"
#include "engine/systems/application/QeApplicationModule.h"
#include "engine/systems/modules/QeModuleSystem.h"
#include "engine/systems/script/QeBootScriptModule.h"
#include "engine/systems/script/QeScriptSystemModule.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

using namespace qevo;

namespace {

// A module system that only answers findModule from a table.
class FakeModuleSystem : public QeModuleSystem {
public:
    explicit FakeModuleSystem(QeIAllocPool* pool) : QeModuleSystem(pool) {}
    QeModule* findModule(const char* name) const override
    {
        auto it = modules.find(name);
        return it != modules.end() ? it->second : nullptr;
    }
    std::map<std::string, QeModule*> modules;
};

struct Case {
    const char* what;
    std::function<std::unique_ptr<QeModule>()> make;
};

const Case kCases[] = {
    {"Properties", [] { return std::unique_ptr<QeModule>(new QePropertiesModule()); }},
    {"ScriptSystem", [] { return std::unique_ptr<QeModule>(new QeScriptSystemModule()); }},
    {"BootScript", [] { return std::unique_ptr<QeModule>(new QeBootScriptModule()); }},
    {"DebugConsole", [] { return std::unique_ptr<QeModule>(new QeDebugConsoleModule()); }},
    {"DebugDraw", [] { return std::unique_ptr<QeModule>(new QeDebugDrawModule()); }},
    {"DebugOSD", [] { return std::unique_ptr<QeModule>(new QeDebugOSDModule()); }},
};

} // namespace

TEST(QeModuleDependencies, MissingApplicationIs22)
{
    qetest::QeTestPool pool;
    FakeModuleSystem system(&pool);
    for (const Case& c : kCases)
        EXPECT_EQ(c.make()->resolveDependencies(system), QE_EINVAL) << c.what;
}

TEST(QeModuleDependencies, WithoutHeapContextsInitialiseIs14)
{
    qetest::QeTestPool pool;
    FakeModuleSystem system(&pool);
    QeApplicationModule application; // no heap-context table: every pool lookup fails
    QeScriptSystemModule scripts;
    system.modules["Application"] = &application;
    system.modules["ScriptSystem"] = &scripts;
    for (const Case& c : kCases) {
        std::unique_ptr<QeModule> module = c.make();
        EXPECT_EQ(module->resolveDependencies(system), QE_OK) << c.what;
        EXPECT_EQ(module->initialise(), QE_EFAULT) << c.what;
    }
}
