/*
 * Checks the camera component, which keeps a base view made from its field of view and world
 * matrix and an output view made by passing a copy of the base through the sibling behaviours. A
 * change to the field of view or the matrix shows after the next update, so the tests set values,
 * call update, then compare views. The rest covers what surrounds that path: interface lookup,
 * activation callbacks, the factory, live editing and saved state. Small recording classes stand
 * in for behaviours, children, the callback's owner and the live-edit link.
 */
#include "engine/systems/camera/QeCameraComponent.h"

#include "engine/systems/debug/QeLiveEditLink.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeTransform.h"
#include "base/core/streams/QeLengthValueStream.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/camera/QeCameraBehaviourComponent.h"
#include "engine/systems/camera/QeCameraLookAt.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace qevo;
using qetest::QeTestPool;

namespace {

const uint8_t kObjectId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Template defaults with one component scope "cam" holding the given float properties.
struct CameraScope {
    QeValueList* list;
    QeGameObjectTemplate tpl{};
    QeGameObjectBuildContext context;
    // Builds a list with one named child and points the template and context at it. They hold
    // plain pointers, so the scope must outlive the initialise call.
    explicit CameraScope(QeIAllocPool& pool, std::vector<std::pair<const char*, const char*>> properties)
        : list(QeValueList::create(pool))
    {
        QeIValueTree* child = nullptr;
        EXPECT_EQ(list->createChild(0, 0, &child), QE_OK);
        EXPECT_EQ(list->addChild("cam", child), QE_OK);
        for (auto& p : properties)
            EXPECT_EQ(child->setFromText(p.first, qeValueTypeFloat(), p.second), QE_OK);
        tpl.defaults = list;
        context.objectTemplate = &tpl;
        context.objectId = kObjectId;
    }
    ~CameraScope() { list->destroy(); }
};

struct Activation {
    QeICamera* camera;
    bool active;
};

struct CallbackLog {
    std::vector<Activation> calls;
    // The code that record returns, chosen by the test, so that a refusal by the callback can be
    // tried.
    QEerrno result = QE_OK;
    // Static so that it fits a plain function pointer; the log itself travels through the context
    // argument.
    static QEerrno record(void* context, QeICamera* camera, bool active)
    {
        CallbackLog* log = static_cast<CallbackLog*>(context);
        log->calls.push_back({camera, active});
        return log->result;
    }
};

QEerrno initialiseCamera(QeCameraComponent& camera, CameraScope& scope)
{
    // The name must match the scope's child "cam", or the fov attribute would not be found.
    camera.name.set("cam");
    QeGameObjectAssetResolver resolver(nullptr);
    return camera.initialise(scope.context, resolver);
}

void expectSameView(const QeCameraView& a, const QeCameraView& b)
{
    // A byte comparison is stricter than comparing values: it tells 0 from -0 and accepts a NaN
    // only with the same bits.
    EXPECT_EQ(memcmp(&a, &b, sizeof(QeCameraView)), 0);
}

// Logs the width it was handed, then doubles it and moves the camera one unit along x.
class TestBehaviour : public QeCameraBehaviourComponent {
public:
    static const QeObjectTypeInfo typeInfo;
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    explicit TestBehaviour(std::vector<std::string>* log, const char* tag) : log(log), tag(tag) {}
    QEerrno update(double elapsed, QeCameraView* view) override
    {
        // Logs before changing the view, so the entry shows what the previous step handed over.
        // std::to_string writes six decimals, which is why the expected text has "0.500000".
        log->push_back(std::string(tag) + ":" + std::to_string(view->width) + ":" + std::to_string(elapsed));
        view->width *= 2.0f;
        view->position.x += 1.0f;
        return QE_EIO; // ignored by the camera
    }
    std::vector<std::string>* log;
    const char* tag;
};
const QeObjectTypeInfo TestBehaviour::typeInfo("TestBehaviour", "TestBehaviour", &QeCameraBehaviourComponent::typeInfo);

// A plain component whose activation and deactivation answer a chosen code.
class TestChild : public QeGameComponent {
public:
    // Does not call the base class, so the chosen code is the entire effect of activating this
    // child.
    QEerrno onActivate() override { return activateResult; }
    QEerrno onDeactivate() override { return deactivateResult; }
    QEerrno activateResult = QE_OK;
    QEerrno deactivateResult = QE_OK;
};

} // namespace

TEST(QeCameraComponent, FieldOfViewGivesTheExtentsAndStaysPut)
{
    struct Case {
        const char* fov; // null: the attribute is missing
        QEerrno expect;
        float degrees;
    };
    // The middle case has another attribute but no fov: the call reports 87 and the camera keeps
    // its default of 45 degrees.
    const Case cases[] = {{"45", QE_OK, 45.0f}, {nullptr, QE_ENOATTR, 45.0f}, {"90", QE_OK, 90.0f}};
    for (const Case& c : cases) {
        QeTestPool pool;
        CameraScope scope(pool, c.fov != nullptr ? std::vector<std::pair<const char*, const char*>>{{"fov", c.fov}}
                                                 : std::vector<std::pair<const char*, const char*>>{{"other", "1"}});
        QeCameraComponent camera;
        QeErrnoScope errors;
        EXPECT_EQ(initialiseCamera(camera, scope), c.expect) << c.degrees;
        EXPECT_EQ(errors.code, c.expect);
        EXPECT_EQ(camera.getFieldOfView(), c.degrees);
        // Degrees times pi / 360 is half the angle in radians. 45 degrees gives 2 tan(22.5°) =
        // 0.8284, and 90 degrees gives 2.
        const float width = 2.0f * std::tan(c.degrees * 3.1415927f / 360.0f);
        // The checks come before the update in each round, so they cover the state left by
        // initialise and then the state after one and two updates. The view must not drift from
        // frame to frame.
        for (int frame = 0; frame < 3; ++frame) {
            const QeCameraView& base = camera.getBaseView();
            EXPECT_NEAR(base.width, width, 1e-5f);
            EXPECT_NEAR(base.height, width * 0.5625f, 1e-5f);
            EXPECT_EQ(base.farClip, 4000.0f);
            EXPECT_EQ(base.nearClip, 0.2f);
            expectSameView(camera.getOutputView(), base);
            EXPECT_EQ(camera.update(1.0 / 60.0), QE_OK);
        }
        if (c.degrees == 45.0f) {
            EXPECT_NEAR(camera.getBaseView().width, 0.8284f, 1e-4f);
            EXPECT_NEAR(camera.getBaseView().height, 0.4660f, 1e-4f);
        }
    }
}

TEST(QeCameraComponent, AZeroWidthKeepsTheDefaultAspect)
{
    QeCameraComponent camera;
    // A field of view of 0 makes both extents 0. Working the aspect out from them would divide 0
    // by 0, and the NaN would stay in later frames. Going back to 45 must give the 0.5625 ratio
    // again.
    camera.setFieldOfView(0.0f);
    camera.update(0.0);
    camera.setFieldOfView(45.0f);
    camera.update(0.0);
    EXPECT_NEAR(camera.getBaseView().height, camera.getBaseView().width * 0.5625f, 1e-6f);
    EXPECT_FALSE(std::isnan(camera.getOutputView().height));
}

TEST(QeCameraComponent, AnswersItsTwoInterfacesOnly)
{
    QeCameraComponent camera;
    QeICamera* iface = static_cast<QeICamera*>(camera.queryInterface(&QeICamera::typeInfo));
    ASSERT_NE(iface, nullptr);
    EXPECT_NE(camera.queryInterface(&QeITransformListener::typeInfo), nullptr);
    // The two interfaces are separate base parts of the camera and have different addresses. The
    // void pointer must therefore be cast to exactly the type that was asked for.
    EXPECT_NE(camera.queryInterface(&QeITransformListener::typeInfo), static_cast<void*>(iface));
    // The camera's own type and its base type are refused as well: the query answers for
    // interfaces and is no substitute for a type test.
    const QeObjectTypeInfo* others[] = {&QeCameraComponent::typeInfo, &QeGameComponent::typeInfo,
                                        &QeGameComponentHierarchy::typeInfo, &QeCameraBehaviourComponent::typeInfo};
    for (const QeObjectTypeInfo* other : others)
        EXPECT_EQ(camera.queryInterface(other), nullptr) << other->shortName;

    // The interface gives the address of the output view itself and not a copy, so a holder of the
    // pointer sees later updates.
    EXPECT_EQ(iface->cameraView(), &camera.getOutputView());
    QeTestPool pool;
    CameraScope scope(pool, {{"fov", "45"}});
    EXPECT_EQ(initialiseCamera(camera, scope), QE_OK);
    uint32_t words[4] = {};
    // The id is written into the caller's four words, and the same pointer is returned.
    EXPECT_EQ(iface->objectId(words), words);
    EXPECT_EQ(memcmp(words, kObjectId, 16), 0);
}

TEST(QeCameraComponent, BaseViewFollowsTheWorldMatrix)
{
    QeCameraComponent camera;
    QeITransformListener* listener =
        static_cast<QeITransformListener*>(camera.queryInterface(&QeITransformListener::typeInfo));
    ASSERT_NE(listener, nullptr);
    // No turn, a quarter turn about y, a half turn about x and a third of a turn about the
    // diagonal. The half turn has w = 0, a case where recovering a quaternion from a matrix cannot
    // divide by w.
    const QeQuaternion rotations[] = {{0, 0, 0, 1}, {0, 0.70710678f, 0, 0.70710678f}, {1, 0, 0, 0}, {0.5f, 0.5f, 0.5f, 0.5f}};
    for (const QeQuaternion& q : rotations) {
        QeMatrix4 m;
        QeTransform::fromPositionRotation(QeVector4{1, 2, 3, 1}, q).toMatrix(&m);
        m.row[0].w = 7.0f; // fourth lanes of the rotation rows are ignored
        listener->onTransformChanged(&m.row[0].x);
        camera.update(0.0);
        const QeCameraView& out = camera.getOutputView();
        EXPECT_EQ(out.position.x, 1.0f);
        EXPECT_EQ(out.position.z, 3.0f);
        // The matrix was built from a position with w = 1, but the view's position carries 0
        // there.
        EXPECT_EQ(out.position.w, 0.0f);
        const float dot = out.orientation.x * q.x + out.orientation.y * q.y + out.orientation.z * q.z +
                          out.orientation.w * q.w;
        // The dot product of two unit quaternions is 1 or -1 when they describe the same rotation,
        // so the sign is dropped.
        EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f);
    }
}

TEST(QeCameraComponent, BehavioursShapeTheOutputInChildOrder)
{
    QeTestPool pool;
    std::vector<std::string> log;
    QeGameComponentHierarchy object;
    QeCameraComponent camera;
    TestBehaviour first(&log, "first");
    QeGameComponent plain;
    TestBehaviour second(&log, "second");
    // The camera sits between the behaviours, beside a plain component and an empty slot. A
    // behaviour counts whether it comes before or after the camera, and the other entries must be
    // skipped.
    QeGameComponent* children[] = {&first, &camera, &plain, nullptr, &second};
    ASSERT_EQ(object.allocateChildren(pool, 5), QE_OK);
    for (uint32_t i = 0; i < 5; ++i) {
        object.children[i] = children[i];
        if (children[i] != nullptr)
            children[i]->parent = &object;
    }
    camera.update(0.5);
    const float width = camera.getBaseView().width;
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "first:" + std::to_string(width) + ":0.500000");
    EXPECT_EQ(log[1], "second:" + std::to_string(width * 2.0f) + ":0.500000");
    // Each behaviour works on the previous one's result: the width goes from w to 2w to 4w, and x
    // from 0 to 1 to 2.
    EXPECT_EQ(camera.getOutputView().width, width * 4.0f);
    EXPECT_EQ(camera.getOutputView().position.x, 2.0f);
    // The base view is untouched, so the next frame starts afresh.
    EXPECT_EQ(camera.getBaseView().position.x, 0.0f);
    camera.update(0.5);
    // Still 4w after a second frame. Had the chain started from the last output, it would be 16w.
    EXPECT_EQ(camera.getOutputView().width, width * 4.0f);
    // The array came from the pool and is returned to it; the components themselves are locals.
    object.freeChildren(pool);
}

TEST(QeCameraComponent, ActivationIsReportedToTheRegisteringSystem)
{
    struct Case {
        bool activate;
        QEerrno childResult, callbackResult, expect;
        bool told;
    };
    // On activation the children go first, and a failure there ends the call before the callback.
    // On deactivation the callback is made regardless, and if both fail the child's code is
    // returned: QE_EIO wins over QE_EPERM in the last row.
    const Case cases[] = {
        {true, QE_OK, QE_OK, QE_OK, true},
        {true, QE_OK, QE_EPERM, QE_EPERM, true},
        {true, QE_EIO, QE_OK, QE_EIO, false}, // a failing child: the system is not told
        {false, QE_OK, QE_OK, QE_OK, true},
        {false, QE_EIO, QE_OK, QE_EIO, true}, // told "inactive" all the same
        {false, QE_OK, QE_EPERM, QE_EPERM, true},
        {false, QE_EIO, QE_EPERM, QE_EIO, true},
    };
    for (const Case& c : cases) {
        QeTestPool pool;
        CallbackLog log;
        log.result = c.callbackResult;
        QeCameraComponent camera;
        camera.setActivationCallback(&CallbackLog::record, &log);
        TestChild child;
        // One code serves both directions, since each case makes just one of the two calls.
        child.activateResult = child.deactivateResult = c.childResult;
        ASSERT_EQ(camera.allocateChildren(pool, 1), QE_OK);
        camera.children[0] = &child;
        EXPECT_EQ(c.activate ? camera.onActivate() : camera.onDeactivate(), c.expect);
        ASSERT_EQ(log.calls.size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_EQ(log.calls[0].active, c.activate);
            // The callback receives the camera as QeICamera, so the comparison uses the pointer
            // that queryInterface gives for it.
            EXPECT_EQ(log.calls[0].camera, camera.queryInterface(&QeICamera::typeInfo));
        }
        camera.freeChildren(pool);
    }
}

TEST(QeCameraComponent, FactoryCarriesTheCallbackIntoEveryCamera)
{
    QeTestPool pool;
    QeComponentFactoryList factories;
    CallbackLog log;
    // The factory is a global object, and registration gives it the pool and the callback. The
    // pool and the log are locals, so later use needs a new registration.
    EXPECT_EQ(qeRegisterCameraComponentFactory(factories, pool, &CallbackLog::record, &log), QE_OK);
    EXPECT_EQ(factories.find("Camera"), &g_cameraComponentFactory);
    QeGameComponent* component = g_cameraComponentFactory.create();
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->getTypeInfo(), &QeCameraComponent::typeInfo);
    EXPECT_EQ(component->onActivate(), QE_OK);
    // The camera was never given a callback directly, so this one call proves that the factory
    // passed it on.
    ASSERT_EQ(log.calls.size(), 1u);
    // The component is released through the list, which finds the factory that made it. The live
    // count of 0 then shows that its memory went back to the pool.
    EXPECT_EQ(factories.releaseComponent(*component), QE_OK);
    EXPECT_EQ(pool.getLiveCount(), 0);
}

namespace {

struct RecordingLink : QeLiveEditLink {
    QeLiveEditPath childPath(const QeLiveEditPath& path, const QeObjectTypeInfo* type) override
    {
        names.push_back(type->shortName);
        // Makes a path that is easy to check: the first word goes one level deeper and the second
        // is the number of children named so far. From {0, 0} the first call gives {1, 1}.
        return QeLiveEditPath{{path.words[0] + 1, uint32_t(names.size())}};
    }
    QEerrno registerProperty(const QeLiveEditPath& path, const char* name, void* address, uint32_t size,
                             const char*) override
    {
        // Keeps the latest registration only, enough for a camera that publishes a single
        // property.
        propertyPath = path;
        propertyName = name;
        propertyAddress = address;
        propertySize = size;
        return result;
    }
    QEerrno registerChangeCallback(const QeLiveEditPath&, const char*, ChangeCallback, void*, const char*) override
    {
        // Only counted, so the test can show that the camera asks for no change callback.
        ++callbacks;
        return QE_OK;
    }
    std::vector<std::string> names;
    QeLiveEditPath propertyPath{};
    std::string propertyName;
    void* propertyAddress = nullptr;
    uint32_t propertySize = 0;
    int callbacks = 0;
    QEerrno result = QE_OK;
};

} // namespace

TEST(QeCameraComponent, PublishesItsFieldOfViewForLiveEditing)
{
    QeCameraComponent camera;
    RecordingLink link;
    QeLiveEditPath path{{0, 0}};
    EXPECT_EQ(camera.exposeToLiveEdit(link, path, 0), QE_OK);
    EXPECT_EQ(link.names, (std::vector<std::string>{"Camera"}));
    EXPECT_EQ(path.words[1], 1u); // the caller's path became the camera's own
    EXPECT_EQ(link.propertyPath.words[1], 1u);
    EXPECT_EQ(link.propertyName, "fov");
    EXPECT_EQ(link.propertySize, 4u);
    EXPECT_EQ(link.callbacks, 0);
    // The tool writes straight into the field; the next update uses it.
    *static_cast<float*>(link.propertyAddress) = 90.0f;
    camera.update(0.0);
    EXPECT_NEAR(camera.getOutputView().width, 2.0f, 1e-5f);
    // A refusal by the link must reach the caller unchanged.
    link.result = QE_ENOMEM;
    EXPECT_EQ(camera.exposeToLiveEdit(link, path, 0), QE_ENOMEM);
}

namespace {

std::vector<uint8_t> writeCameraState(QeCameraComponent& camera)
{
    // The buffer is larger than needed and is cut to the stream's position after writing, so the
    // last four bytes are really the end of the chunk.
    std::vector<uint8_t> bytes(4096);
    QeMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    QeLengthValueWriter writer;
    writer.setStream(&stream);
    EXPECT_EQ(camera.writeState(writer), QE_OK);
    bytes.resize(stream.tell());
    return bytes;
}

// Returns the result without checking it, because the damaged chunks below are expected to fail.
QEerrno readCameraState(QeCameraComponent& camera, const std::vector<uint8_t>& bytes)
{
    QeMemoryReadStream stream(bytes.data(), uint32_t(bytes.size()));
    QeLengthValueReader reader;
    reader.setStream(&stream);
    return camera.serialiseState(reader);
}

} // namespace

TEST(QeCameraComponent, StateRoundTripsAsTheCamcChunk)
{
    QeTestPool pool;
    CameraScope scope(pool, {{"fov", "60"}});
    QeCameraComponent camera;
    ASSERT_EQ(initialiseCamera(camera, scope), QE_OK);
    QeMatrix4 m;
    QeTransform::fromPositionRotation(QeVector4{4, 5, 6, 1}, QeQuaternion{0, 0.6f, 0, 0.8f}).toMatrix(&m);
    camera.onTransformChanged(&m.row[0].x);
    // The update brings both views in line with the matrix and the field of view, so the saved
    // state holds more than default values.
    camera.update(0.0);
    const std::vector<uint8_t> bytes = writeCameraState(camera);
    // Two tags of four bytes each are the least a chunk can hold. The assertion stops the test
    // before the pointer arithmetic below could leave the buffer.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(memcmp(bytes.data(), "camc", 4), 0);
    EXPECT_EQ(memcmp(bytes.data() + bytes.size() - 4, "camc", 4), 0);

    QeCameraComponent copy;
    // The copy is neither initialised nor updated, so its views and its id can have come from the
    // chunk alone.
    EXPECT_EQ(readCameraState(copy, bytes), QE_OK);
    expectSameView(copy.getBaseView(), camera.getBaseView());
    expectSameView(copy.getOutputView(), camera.getOutputView());
    uint32_t words[4];
    static_cast<QeICamera*>(copy.queryInterface(&QeICamera::typeInfo))->objectId(words);
    EXPECT_EQ(memcmp(words, kObjectId, 16), 0);

    // Damaged chunks are refused, however far the damage is from the end.
    struct Case {
        const char* name;
        size_t offset; // byte to flip; SIZE_MAX: cut the last 8 bytes instead
    };
    // The last byte belongs to the closing tag. Cutting 8 bytes removes that tag and the four
    // bytes before it, so the reader runs out of data.
    const Case cases[] = {{"opening tag", 0}, {"closing tag", bytes.size() - 1}, {"cut short", SIZE_MAX}};
    for (const Case& c : cases) {
        // Each case starts from an intact copy and a new camera, so one kind of damage cannot hide
        // another.
        std::vector<uint8_t> damaged = bytes;
        if (c.offset == SIZE_MAX)
            damaged.resize(damaged.size() - 8);
        else
            damaged[c.offset] ^= 0xFF;
        QeCameraComponent reader;
        EXPECT_NE(readCameraState(reader, damaged), QE_OK) << c.name;
    }
}
