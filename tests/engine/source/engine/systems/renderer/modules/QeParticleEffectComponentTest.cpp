// The particle effect component: its settings, the start command order while the effect's set-up
// is pending, the object events and auto-start.
#include "engine/systems/renderer/modules/QeParticleEffectComponent.h"

#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/event_system/QeEventLogicNodes.h"
#include "base/core/hashing/QeHash.h"
#include "engine/source/engine/systems/world/rendering/QeRenderComponentTestSupport.h"
#include "engine/source/renderer/scene/interfaces/QeRenderTestSupport.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"
#include "renderer/scene/interfaces/QeRenderParticleEffect.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

using namespace qevo;
using qetest::QeComponentProps;
using qetest::QeRecordingProxyManager;
using qetest::QeTestPool;

namespace {

// Drives a particle effect component against a recording proxy manager and checks the numbers of
// the commands it sends. The fixture supplies a pool through the global component factory, names
// the component and fills in valid settings; a test may add settings before it calls initialise.
// Initialising records a command of its own, so tests clear the records before the step they
// measure. Because the factory is global, its pool pointer is reset when the fixture goes.
struct EffectFixture {
    QeTestPool pool;
    QeRecordingProxyManager manager;
    QeComponentProps props{pool};
    qetest::QeTableResolver resolver;
    QeParticleEffectComponent effect;

    EffectFixture()
    {
        g_particleEffectComponentFactory.pool = &pool;
        qetest::qeNameComponent(effect);
        // The smallest set of settings that initialises: leaving out either one gives QE_ENOATTR.
        props.setU64("particlePackGuid", 42).set("effectName", qeValueTypeDString(), "sparks");
    }
    ~EffectFixture() { g_particleEffectComponentFactory.pool = nullptr; }
    QEerrno initialise() { return effect.initialise(props.context, resolver); }
};

} // namespace

// A missing setting and one of the wrong type give different errors, and after either the
// component must hold no render effect.
TEST(QeParticleEffectComponent, SettingsGiveTheEffectOrTheirError)
{
    struct Case {
        const char* what;
        bool pack, name;
        const QeValueType* nameType;
        QEerrno expect;
    };
    const Case cases[] = {
        {"complete", true, true, qeValueTypeDString(), QE_OK},
        {"short name", true, true, qeValueTypeShortName(), QE_OK},
        {"no pack", false, true, qeValueTypeDString(), QE_ENOATTR},
        {"no name", true, false, nullptr, QE_ENOATTR},
        {"name of another type", true, true, qeValueTypeFloat(), QE_EIO},
    };
    for (const Case& c : cases) {
        QeTestPool pool;
        QeRecordingProxyManager manager;
        QeComponentProps props(pool);
        if (c.pack)
            props.setU64("particlePackGuid", 42);
        // The float case gets the text "1", which is valid for a float, so it is the type that is
        // refused and not the text.
        if (c.name)
            props.set("effectName", c.nameType, c.nameType == qeValueTypeFloat() ? "1" : "sparks");
        g_particleEffectComponentFactory.pool = &pool;
        QeParticleEffectComponent effect;
        qetest::qeNameComponent(effect);
        qetest::QeTableResolver resolver;
        EXPECT_EQ(effect.initialise(props.context, resolver), c.expect) << c.what;
        EXPECT_EQ(effect.getRenderEffect() != nullptr, c.expect == QE_OK) << c.what;
        if (c.expect == QE_OK) {
            ASSERT_EQ(manager.records.size(), 1u);
            // The effect name starts 8 bytes into the payload and is read up to its terminating
            // zero.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(manager.records[0].payload.data() + 8)), "sparks");
        }
        // The pool is local to this iteration, so the global pointer must not outlive it.
        g_particleEffectComponentFactory.pool = nullptr;
    }
}

TEST(QeParticleEffectComponent, StartRebuildsOnlyWhileTheSetUpIsPendingThenShows)
{
    EffectFixture f;
    ASSERT_EQ(f.initialise(), QE_OK);
    f.manager.records.clear();
    f.effect.start();
    // The first start sends 3, the rebuild, before 5, the start itself. The second start below
    // sends only 5, because the set-up is no longer pending.
    EXPECT_EQ(f.manager.commands(), (std::vector<uint32_t>{3, 5}));
    f.manager.records.clear();
    f.effect.start();
    f.effect.stop();
    f.effect.reset();
    EXPECT_EQ(f.manager.commands(), (std::vector<uint32_t>{5, 8, 9}));
}

TEST(QeParticleEffectComponent, ObjectEventsStartAndStopAndAutoStartRunsOnActivation)
{
    for (bool autoStart : {false, true}) {
        EffectFixture f;
        // Set before initialise, which is where the settings are read.
        f.props.set("autoStart", qeValueTypeBool(), autoStart ? "true" : "false");
        QeEventComponent events(f.pool, nullptr);
        QeGameComponentHierarchy parent;
        QeGameComponent* children[2] = {&events, &f.effect};
        parent.children = children;
        parent.count = 2;
        // The effect finds the event component through their common parent, so the link has to
        // exist before initialise for the handlers looked up below to be registered.
        events.parent = f.effect.parent = &parent;
        ASSERT_EQ(f.initialise(), QE_OK);
        f.manager.records.clear();
        EXPECT_EQ(f.effect.onActivate(), QE_OK);
        const std::vector<uint32_t> started = autoStart ? std::vector<uint32_t>{3, 5} : std::vector<uint32_t>{};
        EXPECT_EQ(f.manager.commands(), started);
        f.manager.records.clear();
        QeWorldObjectNode node;
        for (const char* name : {"stop", "start"}) {
            // Handlers are found by the hash of the event name, and the callback is called
            // directly, as an event would do it.
            QeObjectEventHandler* handler = events.findEventHandler(QeNameHash(name).value);
            ASSERT_NE(handler, nullptr) << name;
            handler->callback(handler->context, QeNameHash(name).value, node);
        }
        // Stop comes first and does not complete the set-up: without auto-start the later start
        // still sends 3 and 5, while with it activation has already used up the rebuild.
        const std::vector<uint32_t> evented = autoStart ? std::vector<uint32_t>{8, 5} : std::vector<uint32_t>{8, 3, 5};
        EXPECT_EQ(f.manager.commands(), evented);
        // The array and both components are locals, so the hierarchy lets go of them before they
        // leave scope.
        parent.children = nullptr;
        parent.count = 0;
    }
}

TEST(QeParticleEffectComponent, TheTransformGoesAsCommand10Or11)
{
    EffectFixture f;
    ASSERT_EQ(f.initialise(), QE_OK);
    auto* listener = static_cast<QeITransformListener*>(f.effect.queryInterface(&QeITransformListener::typeInfo));
    ASSERT_NE(listener, nullptr);
    // Identity rotation with the position 5, 6, 7 in elements 12 to 14.
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    f.manager.records.clear();
    listener->onTransformChanged(m);
    f.effect.setAlternativeMatrix(true);
    // The same matrix is sent again on purpose: a command still goes out, and only its number
    // changes from 10 to 11.
    listener->onTransformChanged(m);
    EXPECT_EQ(f.manager.commands(), (std::vector<uint32_t>{10, 11}));
}
