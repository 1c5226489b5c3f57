// The sound components: the emitter's events, game parameter and links, the listener's
// placement and the camera listener's matrix.
#include "QeSoundModuleTestRig.h"

#include "architecture/high_level/sound/QeSoundGameObject.h"
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "architecture/high_level/sound/config/QeSoundListeners.h"
#include "base/core/maths/QeTransform.h"
#include "engine/source/architecture/high_level/sound/documents/QeSoundDocFixtures.h"
#include "engine/source/engine/systems/world/rendering/QeRenderComponentTestSupport.h"
#include "engine/systems/camera/QeCameraView.h"
#include "engine/systems/debug/QeLiveEditLink.h"
#include "engine/systems/event_system/QeEventComponent.h"
#include "engine/systems/sound/QeSoundComponents.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponentHierarchy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace qevo;
using namespace soundmodtest;

namespace {

// The fixture configuration, its bank and the bank's sample, loaded through the module.
struct LoadedBank {
    // The order matters. The configuration starts the sound system, and the bank is read as it
    // arrives, when its sample must already be registered under 0x1111. Without the sample the
    // bank's creation fails and bank stays null, which is why a test can check it after
    // construction.
    explicit LoadedBank(SoundModuleRig& rig) : rig(rig)
    {
        config = rig.create(QE_SOUND_CONFIG_ASSET, qetest::soundConfigText(), 0xC0);
        sample = rig.create(QE_SOUND_STREAM_ASSET, std::string(100, '\0'), 0x1111);
        bank = rig.create(QE_SOUND_BANK_ASSET, qetest::soundBankText(), 0xB0);
    }
    // Runs in reverse: the bank goes before the sample it plays, and the configuration last, since
    // its going stops the sound system. Declare this after the rig, so that the module still runs
    // here.
    ~LoadedBank()
    {
        rig.destroy(QE_SOUND_BANK_ASSET, bank, 0xB0);
        rig.destroy(QE_SOUND_STREAM_ASSET, sample, 0x1111);
        rig.destroy(QE_SOUND_CONFIG_ASSET, config, 0xC0);
    }
    SoundModuleRig& rig;
    QeDSTAsset* config = nullptr;
    QeDSTAsset* sample = nullptr;
    QeDSTAsset* bank = nullptr;
};

// An object of an event component and one component under test, named "c" for its properties.
struct TwoComponentObject {
    // Puts both components under one parent, which is how the tested one can find its event
    // component. Without events a plain component takes the first slot, so the shape of the object
    // stays the same and only the event component is missing.
    TwoComponentObject(qetest::QeTestPool& pool, QeGameComponent& tested, bool withEvents = true)
        : pool(pool), events(pool, nullptr)
    {
        EXPECT_EQ(root.allocateChildren(pool, 2), QE_OK);
        root.children[0] = withEvents ? static_cast<QeGameComponent*>(&events) : static_cast<QeGameComponent*>(&other);
        root.children[1] = &tested;
        root.children[0]->parent = &root;
        tested.parent = &root;
        qetest::qeNameComponent(tested);
        // A component sees this id only if the test also points props.context.objectId at it.
        memset(objectId, 0x5A, sizeof(objectId));
    }
    // Gives back the child array to the pool it came from. The components are members here or
    // locals of the test, and the tests declare the tested component first, so it still exists at
    // this point.
    ~TwoComponentObject() { root.freeChildren(pool); }

    qetest::QeTestPool& pool;
    QeGameComponentHierarchy root;
    QeEventComponent events;
    QeGameComponent other;
    uint8_t objectId[16];
};

// A live-edit link that keeps what is registered.
class RecordingLink : public QeLiveEditLink {
public:
    QeLiveEditPath childPath(const QeLiveEditPath& path, const QeObjectTypeInfo*) override { return path; }
    // Keeps the address and not the value, so a test can write through it as an editor would. The
    // address points into the component and is good only while that component lives.
    QEerrno registerProperty(const QeLiveEditPath&, const char* name, void* address, uint32_t size,
                             const char* group) override
    {
        properties.push_back({name, address, size});
        groups.push_back(group);
        return QE_OK;
    }
    // Keeps the last callback and its argument for the test to run by hand. Its group goes into
    // the same list as the properties' groups, in the order of the calls.
    QEerrno registerChangeCallback(const QeLiveEditPath&, const char* name, ChangeCallback callback, void* argument,
                                   const char* group) override
    {
        callbackName = name;
        this->callback = callback;
        this->argument = argument;
        groups.push_back(group);
        return QE_OK;
    }
    std::vector<QeLiveEditField> properties;
    std::vector<std::string> groups;
    std::string callbackName;
    ChangeCallback callback = nullptr;
    void* argument = nullptr;
};

} // namespace

TEST(QeSoundEmitterComponent, ItsDebugFlagsAreEditedLiveIntoTheGameObject)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    LoadedBank loaded(rig);
    QeSoundEmitterComponent emitter(&rig.module);
    TwoComponentObject object(rig.otherPool, emitter);
    qetest::QeComponentProps props(rig.otherPool);
    // A non-zero event id is needed here: without one the emitter makes no game object, and there
    // would be nothing to receive the flags.
    props.set("Event 01", qeValueTypeUInt32(), "0x5001");
    qetest::QeTableResolver resolver;
    ASSERT_EQ(emitter.initialise(props.context, resolver), QE_OK);
    RecordingLink link;
    QeLiveEditPath path{};
    ASSERT_EQ(emitter.exposeToLiveEdit(link, path, 0), QE_OK);
    ASSERT_EQ(link.properties.size(), 1u);
    EXPECT_STREQ(link.properties[0].name, "debugRenderingFlags");
    EXPECT_EQ(link.properties[0].size, 4u);
    EXPECT_EQ(link.callbackName, "SoundEmitter");
    // One entry comes from the property and one from the callback.
    EXPECT_EQ(link.groups, (std::vector<std::string>{"update-thread", "update-thread"}));
    const uint32_t flags = 0x5;
    // Plays the part of an edit: the new word is written straight into the registered memory,
    // whose size was checked to be 4 bytes, and the callback then has to bring it to the game
    // object.
    memcpy(link.properties[0].address, &flags, 4);
    link.callback(link.argument);
    EXPECT_EQ(emitter.getGameObject()->debugFlags, 0x5u);
}

// An event property that is present but 0 counts as no event. Initialising, activating and
// deactivating still succeed, but no handler is registered, and even with Register true no link is
// added, as there is no game object to link.
TEST(QeSoundEmitterComponent, WithoutEventPropertiesThereIsNoGameObjectAndNoHandler)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    LoadedBank loaded(rig);
    QeSoundEmitterComponent emitter(&rig.module);
    TwoComponentObject object(rig.otherPool, emitter);
    qetest::QeComponentProps props(rig.otherPool);
    props.set("Event 01", qeValueTypeUInt32(), "0");
    props.set("Register", qeValueTypeBool(), "true");
    props.context.objectId = object.objectId;
    qetest::QeTableResolver resolver;
    ASSERT_EQ(emitter.initialise(props.context, resolver), QE_OK);
    EXPECT_EQ(emitter.getGameObject(), nullptr);
    EXPECT_EQ(emitter.onActivate(), QE_OK);
    EXPECT_EQ(object.events.handlers.size(), 0u);
    EXPECT_EQ(rig.module.getEmitterLinks().size(), 0u) << "nothing to link";
    EXPECT_EQ(emitter.onDeactivate(), QE_OK);
}

// An object without an event component fails to initialise, whereas one without event properties
// succeeds and simply has nothing to do.
TEST(QeSoundEmitterComponent, NeedsAnEventComponent)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    QeSoundEmitterComponent emitter(&rig.module);
    TwoComponentObject object(rig.otherPool, emitter, false);
    qetest::QeComponentProps props(rig.otherPool);
    qetest::QeTableResolver resolver;
    EXPECT_EQ(emitter.initialise(props.context, resolver), QE_ENOENT);
}

// Follows one emitter through its whole life: the properties make the game object, activation
// registers the handlers and the link, events and transforms reach the game object, deactivation
// takes the link away and release lets the object go.
TEST(QeSoundEmitterComponent, EventsPlayTheirHandlesAndTheParameterEventSetsTheValue)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    LoadedBank loaded(rig);
    ASSERT_NE(loaded.bank, nullptr);
    QeSoundEmitterComponent emitter(&rig.module);
    TwoComponentObject object(rig.otherPool, emitter);
    qetest::QeComponentProps props(rig.otherPool);
    props.set("Event 03", qeValueTypeUInt32(), "0x5001");
    props.set("Game Param 01", qeValueTypeUInt32(), "0x20");
    props.set("Register", qeValueTypeBool(), "true");
    props.setFloat("Radius", 40.0f);
    props.context.objectId = object.objectId;
    qetest::QeTableResolver resolver;
    ASSERT_EQ(emitter.initialise(props.context, resolver), QE_OK);
    QeSoundGameObject* gameObject = emitter.getGameObject();
    ASSERT_NE(gameObject, nullptr);
    EXPECT_FLOAT_EQ(gameObject->getDistanceScale(), 40.0f);
    ASSERT_EQ(emitter.onActivate(), QE_OK);
    // Only Event 03 has a sound, yet all twenty event ids get a handler. An id without a sound is
    // answered later, by handleEvent, with QE_ENOENT.
    EXPECT_EQ(object.events.handlers.size(), 21u) << "twenty events and the parameter's";
    ASSERT_EQ(rig.module.getEmitterLinks().size(), 1u);
    EXPECT_EQ(memcmp(rig.module.getEmitterLinks()[0].objectId, object.objectId, 16), 0);

    // The ids count from 0 and the properties from 1, so eventId(2) belongs to "Event 03".
    EXPECT_EQ(emitter.handleEvent(QeSoundModule::eventId(2), nullptr), QE_OK) << "Event 03 plays";
    EXPECT_EQ(emitter.handleEvent(QeSoundModule::eventId(0), nullptr), QE_ENOENT) << "Event 01 has no event";
    const float speed = 120.0f;
    // The event's data is a pointer to the float itself. The value lands under the key from "Game
    // Param 01", 0x20, and 120 lies inside that parameter's range of 0 to 200, so it is read back
    // unchanged.
    EXPECT_EQ(emitter.handleEvent(QeSoundModule::gameParameterEventId(), &speed), QE_OK);
    float value = 0.0f;
    ASSERT_EQ(gameObject->getParameters().getValue(0x20, &value), QE_OK);
    EXPECT_FLOAT_EQ(value, 120.0f);

    // The translation sits in elements 12 to 14, so the position becomes (3, 4, 5).
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};
    static_cast<QeITransformListener*>(emitter.queryInterface(&QeITransformListener::typeInfo))
        ->onTransformChanged(matrix);
    EXPECT_FLOAT_EQ(gameObject->getPosition()[0], 3.0f);
    EXPECT_FLOAT_EQ(gameObject->getPosition()[2], 5.0f);

    EXPECT_EQ(emitter.onDeactivate(), QE_OK);
    EXPECT_EQ(rig.module.getEmitterLinks().size(), 0u);
    // With an empty list no factory can be found for the component, hence QE_ESRCH, but the game
    // object must be released all the same.
    QeComponentFactoryList none;
    EXPECT_EQ(emitter.release(none), QE_ESRCH) << "made here, not by a registered factory";
    EXPECT_EQ(emitter.getGameObject(), nullptr) << "released with the component";
}

// The emitter has a game object but no "Game Param 01", so there is no key to store the value
// under and the event gives QE_ENOENT.
TEST(QeSoundEmitterComponent, TheParameterEventNeedsAKey)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    LoadedBank loaded(rig);
    QeSoundEmitterComponent emitter(&rig.module);
    TwoComponentObject object(rig.otherPool, emitter);
    qetest::QeComponentProps props(rig.otherPool);
    props.set("Event 01", qeValueTypeUInt32(), "0x5001");
    qetest::QeTableResolver resolver;
    ASSERT_EQ(emitter.initialise(props.context, resolver), QE_OK);
    const float speed = 1.0f;
    EXPECT_EQ(emitter.handleEvent(QeSoundModule::gameParameterEventId(), &speed), QE_ENOENT);
}

TEST(QeSoundListenerComponent, PlacesItsListenerParksItForTheAlternativeAndOffsetsIt)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    LoadedBank loaded(rig);
    QeSoundListenerDescription* main = nullptr;
    ASSERT_EQ(rig.module.findListener("main", &main), QE_ENOENT) << "the fixture's listener has id 1, not a name id";
    ASSERT_EQ(qeSoundGetManagers().listeners->find(1, &main), QE_OK);

    QeSoundListenerComponent listener;
    TwoComponentObject object(rig.otherPool, listener);
    qetest::QeComponentProps props(rig.otherPool);
    props.set("Listener", qeValueTypeUInt32(), "1");
    // Naming the same listener twice lets the test watch both the parking and the later placing
    // through the one pointer, main.
    props.set("AltListener", qeValueTypeUInt32(), "1");
    qetest::QeTableResolver resolver;
    ASSERT_EQ(listener.initialise(props.context, resolver), QE_OK);
    ASSERT_EQ(listener.driven, main);

    // Facing along z at (10, 0, 0): x and y turned half a turn when facing backwards.
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    listener.faceBackwards = true;
    listener.getTransformListener().onTransformChanged(matrix);
    EXPECT_FLOAT_EQ(main->getTransform()[0], -1.0f);
    EXPECT_FLOAT_EQ(main->getTransform()[5], -1.0f);
    EXPECT_FLOAT_EQ(main->getTransform()[10], 1.0f);
    EXPECT_FLOAT_EQ(main->getTransform()[12], 10.0f);

    listener.faceBackwards = false;
    // The switch parks the driven listener at x = -1000 before the alternative takes over. Here
    // both are the same listener, so it stays parked until the next transform arrives.
    listener.useAltListener();
    EXPECT_TRUE(listener.altListenerOn);
    EXPECT_EQ(listener.driven, main) << "the alternative is the same listener here";
    EXPECT_FLOAT_EQ(main->getTransform()[12], -1000.0f) << "parked";
    struct Case {
        uint32_t mode;
        float x, z;
    };
    // Offsets from the matrix's x of 10 and z of 0: mode 1 adds 8 to x and mode 2 takes 8 away;
    // modes 3 and 4 move x by +6 and -6 and z by -10; mode 7 moves nothing. The same matrix is
    // given on every pass, so offsets must not add up from one mode to the next.
    const Case cases[] = {{1, 18, 0}, {2, 2, 0}, {3, 16, -10}, {4, 4, -10}, {7, 10, 0}};
    for (const Case& c : cases) {
        listener.offsetMode = c.mode;
        listener.getTransformListener().onTransformChanged(matrix);
        EXPECT_FLOAT_EQ(main->getTransform()[12], c.x) << c.mode;
        EXPECT_FLOAT_EQ(main->getTransform()[14], c.z) << c.mode;
    }
}

// Without a listener component beside it the camera component fails to initialise. The conversion
// is then checked by calling qeSoundMatrixFromView directly, with no component involved.
TEST(QeSoundListenerCameraComponent, NeedsAListenerAndHandsItTheCameraMatrix)
{
    SoundModuleRig rig;
    ASSERT_EQ(rig.start(), QE_OK);
    QeSoundListenerCameraComponent lonely;
    TwoComponentObject alone(rig.otherPool, lonely, false);
    qetest::QeComponentProps props(rig.otherPool);
    qetest::QeTableResolver resolver;
    EXPECT_EQ(lonely.initialise(props.context, resolver), QE_ENOENT);

    QeCameraView view;
    view.position = QeVector4{1.0f, 2.0f, 3.0f, 0.0f};
    // The sine and cosine of 45 degrees, half of the quarter turn, as a quaternion holds half
    // angles.
    const float half = std::sqrt(0.5f);
    view.orientation = QeQuaternion{0.0f, half, 0.0f, half}; // a quarter turn about y
    float matrix[16];
    qeSoundMatrixFromView(view, matrix);
    // Each row is where an axis ends up: x turns to -z, y stays, z turns to x. The last row is the
    // position, closed by a 1 although the view's own w is 0. The comparison has a tolerance
    // because the rounded square root need not give exact zeros and ones.
    const float expected[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 2, 3, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(matrix[i], expected[i], 1e-6f) << i;
}
