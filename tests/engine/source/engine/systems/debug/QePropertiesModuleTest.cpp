/*
 * Drives the properties module through the console's get_property and set_property commands, and
 * checks its set-up, its live-edit handler on a tool link and its deferred writes. A small
 * provider binds three of its own fields to names under "car", so a command's effect can be read
 * straight from the field. ModuleFixture sets up the shared console, the module and a trace hook
 * that collects what is printed. A deferred value reaches its field only through synchronise
 * followed by update.
 */
#include "engine/systems/debug/QePropertiesModule.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/values/QePropertyBlock.h"
#include "base/core/values/QePropertyRegistry.h"
#include "engine/systems/debug/dnet/DnetCore.h"
#include "engine/systems/debug/dnet/DnetMessageHandler.h"
#include "support/QeTestPool.h"
#include "tasks/console/QeDebugConsole.h"
#include "tasks/modules/QeFrameTiming.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qevo;

namespace {

// Filled by the hook below and emptied before each command, so what it holds belongs to the last
// command run.
std::string g_console;

void captureConsole(const char* channel, const char* message)
{
    if (channel != nullptr && strcmp(channel, "CONSOLE") == 0)
        g_console += message;
}

// Publishes "car.speed" (float), "car.boost" (bool) and "car.gear" (int32, written through the
// module's deferred block).
struct CarProvider : QePropertyProvider {
    float speed = 2.0f;
    bool boost = true;
    int32_t gear = 1;
    QEerrno registerProperty(QePropertyRegistry& registry, const QePropertyId& root, uint32_t) override
    {
        // The registry is given the field's address and its size in bytes, so the provider has to
        // outlive its bindings. The size also decides which types fit: a double needs 8 bytes and
        // is refused for this 4-byte field.
        registry.bind(root, "speed", &speed, 4, nullptr);
        registry.bind(root, "boost", &boost, 1, nullptr);
        // Naming a block here makes writes to gear deferred, while the null on the other two lets
        // a set take effect at once.
        registry.bind(root, "gear", &gear, 4, "update-thread");
        return QE_OK;
    }
};

struct ModuleFixture {
    qetest::QeTestPool pool;
    QePropertiesModule module;
    CarProvider car;
    QeTraceHook previous = nullptr;
    ModuleFixture()
    {
        QeDebugConsole::shutdown();
        QeDebugConsole::initialise();
        module.setPool(&pool);
        EXPECT_EQ(module.initialise(), QE_OK);
        module.getRegistry()->registerGroup(&car, "car");
        previous = qeSetTraceHook(&captureConsole);
        g_console.clear();
    }
    ~ModuleFixture()
    {
        // The old hook comes back first, so shutdown output is not collected. The module is shut
        // down in this body because car is destroyed before it and its fields are still bound
        // until then.
        qeSetTraceHook(previous);
        module.shutdown();
        QeDebugConsole::shutdown();
    }
    std::string run(const char* line, QEerrno* result)
    {
        g_console.clear();
        *result = QeDebugConsole::execute(line);
        return g_console;
    }
};

} // namespace

TEST(QePropertiesModule, TypeRecordAndSetUp)
{
    QePropertiesModule module;
    EXPECT_STREQ(module.getTypeInfo()->getShortName(), "Properties");
    EXPECT_TRUE(module.getTypeInfo()->isA(&QeModule::typeInfo));
    EXPECT_EQ(module.initialise(), QE_EFAULT) << "no pool";
    qetest::QeTestPool pool;
    module.setPool(&pool);
    // The very next allocation fails; -1 turns the failing off again. The same module must then
    // initialise normally, so a failed attempt may leave nothing half set up.
    pool.failAfter(0);
    EXPECT_EQ(module.initialise(), QE_ENOMEM);
    pool.failAfter(-1);
    ASSERT_EQ(module.initialise(), QE_OK);
    EXPECT_EQ(module.initialise(), QE_EALREADY);
    EXPECT_EQ(module.getUpdateBlock()->getHalfBytes(), 15360u);
    EXPECT_TRUE(module.getLiveEdit().isInitialised());
    EXPECT_EQ(module.getLiveEdit().getSettings().sendBufferSize, 0x40000u);
    {
        // The link takes from the pool too, so its scope closes before the live count is checked.
        // Shutdown runs while the link still exists, because it has to take its handler off it.
        DnetCore link(&pool, 4u, 1u, 16384u, 16384u); // never started: it only lists handlers
        EXPECT_EQ(module.setToolLink(&link), QE_OK); // the application hands it over after initialise
        EXPECT_EQ(module.getLiveEdit().getLink(), &link);
        DnetMessageHandler* handler = module.getLiveEdit().getHandler();
        ASSERT_NE(handler, nullptr);
        EXPECT_STREQ(handler->getName(), "LiveEditMsgs");
        EXPECT_EQ(link.addHandler(handler), QE_EALREADY) << "already on the link";
        EXPECT_EQ(module.shutdown(), QE_OK);
        EXPECT_EQ(module.getLiveEdit().getHandler(), nullptr);
        EXPECT_EQ(link.removeHandler(handler), QE_ENOENT) << "taken off again";
    }
    EXPECT_EQ(pool.getLiveCount(), 0);
}

TEST(QePropertiesModule, ConsoleCommands)
{
    ModuleFixture f;
    struct Case {
        const char* line;
        QEerrno result;
        const char* printed;
    };
    // The cases run in order on one fixture: the third reads what the second wrote. An empty
    // printed text means the command must print nothing at all.
    const Case cases[] = {
        {"get_property car.speed float", QE_OK, "car.speed = 2"},
        {"set_property car.speed float 7.25", QE_OK, ""},
        {"get_property car.speed float", QE_OK, "car.speed = 7.25"},
        {"get_property car.boost bool", QE_OK, "car.boost = 1"},
        {"set_property car.speed floaty 1", QE_EINVAL, "Unrecognised type \"floaty\""},
        {"set_property car.speed int32 fast", QE_EINVAL, "Failed to convert \"fast\" to int32"}, // float texts never fail
        {"set_property car.wings float 1", QE_EINVAL, "Could not set property car.wings"},
        {"get_property bus.speed float", QE_EINVAL, "Could not get property bus.speed"},
        {"set_property car.speed double 1", QE_EINVAL, "Could not set property car.speed"}, // wrong size
        {"get_property car.speed double", QE_EINVAL, "Could not get property car.speed"},
        {"get_property car.speed dstring", QE_EINVAL, "Text type \"dstring\" cannot be used for a property"},
        {"set_property car.speed sstring abc", QE_EINVAL, "Text type \"sstring\" cannot be used for a property"},
    };
    for (const Case& c : cases) {
        QEerrno result = QE_OK;
        std::string printed = f.run(c.line, &result);
        EXPECT_EQ(result, c.result) << c.line;
        if (c.printed[0] != '\0')
            EXPECT_NE(printed.find(c.printed), std::string::npos) << c.line << " printed: " << printed;
        else
            EXPECT_EQ(printed, "") << c.line;
    }
    // 7.25 is the only value that was set successfully, by the second case.
    EXPECT_EQ(f.car.speed, 7.25f) << "failed commands leave the value alone";
}

TEST(QePropertiesModule, GetWhileAnotherWriterHoldsTheProperty)
{
    ModuleFixture f;
    QePropertyHandle writer;
    // Holds the property as its writer while the commands run. Reading is still allowed, but
    // set_property needs to be a writer itself and fails.
    f.module.getRegistry()->acquireByName(&writer, "car.speed", QE_PROPERTY_WRITER);
    ASSERT_TRUE(writer.isValid());
    QEerrno result = QE_OK;
    EXPECT_NE(f.run("get_property car.speed float", &result).find("car.speed = 2"), std::string::npos);
    EXPECT_EQ(result, QE_OK);
    f.run("set_property car.speed float 3", &result);
    EXPECT_EQ(result, QE_EINVAL) << "a second writer is refused";
    // The handle is given back before the fixture shuts down the registry it came from.
    f.module.getRegistry()->release(&writer);
}

TEST(QePropertiesModule, DeferredSetLandsInTheNextUpdate)
{
    ModuleFixture f;
    QEerrno result = QE_OK;
    // The command succeeds although the field still holds 1, since the value only waits in the
    // block. An update alone does not deliver it; synchronise has to come first, and the update
    // after it writes 4.
    f.run("set_property car.gear int32 4", &result);
    EXPECT_EQ(result, QE_OK);
    EXPECT_EQ(f.car.gear, 1);
    QeFrameTiming timing = {};
    f.module.update(timing);
    EXPECT_EQ(f.car.gear, 1);
    f.module.synchronise();
    f.module.update(timing);
    EXPECT_EQ(f.car.gear, 4);
    EXPECT_EQ(f.module.getLiveEdit().getUpdateCount(), 2u);
}

TEST(QePropertiesModule, ShutdownDropsTheCommands)
{
    {
        ModuleFixture f;
    }
    // The fixture has shut the console down, so it is brought up again to show that the command is
    // now unknown, not merely that the console is off.
    QeDebugConsole::initialise();
    EXPECT_EQ(QeDebugConsole::execute("get_property car.speed float"), QE_ENOENT);
    QeDebugConsole::shutdown();
}
