// Shadow cameras and the shadow state: texel snapping of cascades, the point a cascade camera's
// name picks, spot cameras fitted to the selected light's cone, and what the state's constants
// hold after a map was rendered.
#include "renderer/scene/shadows/QeRnShadowState.h"

#include "renderer/scene/pipeline/QeRnSceneObjects.h"
#include "renderer/scene/plugins/QeRnLightData.h"
#include "renderer/scene/shadows/QeRnShadowConfig.h"
#include "renderer/scene/shadows/QeRnShadowView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace qevo;

namespace {

// Shadow cameras are updated against a real view and state, with a fake provider in place of the
// renderer, and their matrices are checked by projecting known world points into the map. The
// provider supplies the key light and frame time; the view supplies the selected spot light. An
// update turns these into a scene camera and a world-to-shadow matrix, which accepting the camera,
// or rendering a binding, copies into the state's constants. Interest points and light selection
// must therefore be in place before update, and a map must be finished before the main scene
// begins.
class FakeShadowProvider : public QeRnShadowProvider {
public:
    FakeShadowProvider() : key(qeRnDefaultKeyLight()) {}
    const QeRnLightData& getKeyLight() const override { return key; }
    QeRnShadowState* findState(const QeRnSceneCamera*) override { return state; }
    // The same 0.05 s step that the spot test passes to select, so its fade can be worked out
    // exactly.
    double getFrameSeconds() const override { return 0.05; }

    QeRnLightData key;
    QeRnShadowState* state = nullptr;
};

// Scales x, y and z to unit length and sets w to 0, so the result is a direction. The input must
// not be the zero vector, which would divide by zero.
QeVector4 normalise(QeVector4 v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return QeVector4{v.x / length, v.y / length, v.z / length, 0.0f};
}

// Texture-space position of a world point.
QeVector4 toShadow(const QeMatrix4& worldToShadow, const QeVector4& p)
{
    // The divide by w is needed for the perspective of spot cameras; an orthographic cascade has w
    // = 1 and is unchanged by it.
    const QeVector4 t = qeMatrixTransformPoint(worldToShadow, p);
    return QeVector4{t.x / t.w, t.y / t.w, t.z / t.w, 1.0f};
}

class RnShadowCameraTest : public ::testing::Test {
protected:
    // The view takes the main camera's address and the state takes the provider and the view, so
    // the members below must stay declared in that order.
    RnShadowCameraTest() : view(qeRnShadowViewTuning(1), nullptr, &mainCamera), state(provider, &view, 1.0f, nullptr)
    {
        mainCamera.name.init("mainCamera");
        mainCamera.setPerspective(60.0f, 0.5f, 500.0f, 1.0f);
        mainCamera.updateProjection();
        // Interest points are built for the main camera, so its projection is set up first.
        view.buildInterestPoints(1.0f);
        view.clearGatherRequest();
        // Provider and state refer to each other, so this link can be made only once both exist.
        provider.state = &state;
        // A slanting light keeps the shadow axes off the world axes, so snapping is tested along a
        // general direction.
        provider.key.direction = normalise(QeVector4{0.3f, -1.0f, 0.2f, 0.0f});
        target.width = 1024;
        target.height = 1024;
    }

    QeRnSceneCamera mainCamera;
    FakeShadowProvider provider;
    QeRnShadowView view;
    QeRnShadowState state;
    QeRnRenderTarget target;
};

TEST_F(RnShadowCameraTest, CameraNamesPickPointsOfInterest)
{
    struct Case {
        const char* name;
        int32_t index;
    };
    // Only 0 to 3 are valid, as there are four points. A digit beyond that, no digit, or a
    // different name all give -1.
    const Case cases[] = {{"shadowCamera0", 0}, {"shadowCamera3", 3}, {"shadowCamera7", -1},
                          {"shadowCamera", -1},  {"mainCamera", -1},   {"shadowCameraX", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(qeRnShadowCameraPointIndex(c.name), c.index) << c.name;

    QeRnCascadeShadowCamera cascade(100.0f, 0.0f);
    // The points differ only in x, so usedPoint.x alone tells which was taken: index 2 gives 12.
    const QeVector4 points[4] = {{10, 5, 3, 1}, {11, 5, 3, 1}, {12, 5, 3, 1}, {13, 5, 3, 1}};
    cascade.setPointsOfInterest(points);
    QeRnSceneCamera camera;
    camera.name.init("shadowCamera7");
    // An index of -1 makes the camera use the origin, and not one of the four points.
    cascade.update(camera, 1.0f, target, state);
    EXPECT_EQ(cascade.usedPoint.x, 0.0f);
    EXPECT_EQ(cascade.usedPoint.y, 0.0f);
    EXPECT_EQ(cascade.usedPoint.z, 0.0f);
    camera.name.init("shadowCamera2");
    cascade.update(camera, 1.0f, target, state);
    EXPECT_EQ(cascade.usedPoint.x, 12.0f);
}

TEST_F(RnShadowCameraTest, CascadeCentreSnapsToWholeTexels)
{
    QeRnCascadeShadowCamera cascade(100.0f, 0.0f);
    QeRnSceneCamera camera;
    camera.name.init("shadowCamera0");
    const float texel = 100.0f / 1024.0f; // 0.09765625
    const QeVector4 points[] = {{3.3f, 0.5f, -7.21f, 1}, {100.04f, 2.0f, 55.5f, 1}, {-41.7f, -3.0f, 0.013f, 1}};
    for (const QeVector4& point : points) {
        // All four entries are the same, so the point does not depend on the camera's name.
        const QeVector4 all[4] = {point, point, point, point};
        cascade.setPointsOfInterest(all);
        cascade.update(camera, 1.0f, target, state);
        const QeVector4& right = camera.cameraToWorld.row[0];
        const QeVector4& position = camera.cameraToWorld.row[3];
        // Row 0 is the camera's right axis and row 3 its position, so this is the distance along
        // the axis counted in texels. A snapped centre gives a whole number, up to float rounding;
        // without snapping, shadow edges would shimmer as the point moves.
        const float alongRight = qeVec3Dot(right, position) / texel;
        EXPECT_NEAR(alongRight, std::round(alongRight), 2e-3f) << point.x;
        // The snapped centre is within a texel of the point, so the point maps near the middle.
        const QeVector4 t = toShadow(cascade.worldToShadow, point);
        EXPECT_NEAR(t.x, 0.5f, 1.5f / 1024.0f) << point.x;
        EXPECT_NEAR(t.y, 0.5f, 1.5f / 1024.0f) << point.x;
        // The point must also lie between the near and far planes, strictly inside the depth range
        // 0 to 1.
        EXPECT_GT(t.z, 0.0f);
        EXPECT_LT(t.z, 1.0f);
        // The camera looks along the key light.
        EXPECT_NEAR(qeVec3Dot(camera.cameraToWorld.row[2], provider.key.direction), -1.0f, 1e-5f);
        // View-to-shadow takes the main camera's view space to the same place.
        QeMatrix4 worldToView = mainCamera.view;
        const QeVector4 inView = qeMatrixTransformPoint(worldToView, point);
        const QeVector4 viaView = toShadow(cascade.viewToShadow, inView);
        EXPECT_NEAR(viaView.x, t.x, 1e-4f);
        EXPECT_NEAR(viaView.y, t.y, 1e-4f);
    }
    EXPECT_EQ(camera.fov, 0.0f) << "orthographic";
    // The range reaches 400 units to either side of the camera's position. A near plane behind the
    // camera is possible because the projection is orthographic.
    EXPECT_EQ(camera.nearClip, -400.0f);
    EXPECT_EQ(camera.farClip, 400.0f);
}

TEST_F(RnShadowCameraTest, KeyLightWithoutLightingLeavesTheCascade)
{
    // With no flags set the update leaves the camera's matrix as it was constructed, which is the
    // identity.
    provider.key.flags = 0;
    QeRnCascadeShadowCamera cascade(100.0f, 0.0f);
    QeRnSceneCamera camera;
    camera.name.init("shadowCamera0");
    cascade.update(camera, 1.0f, target, state);
    QeMatrix4 identity;
    qeMatrixIdentity(&identity);
    EXPECT_EQ(memcmp(&cascade.worldToShadow, &identity, sizeof(identity)), 0);
}

TEST_F(RnShadowCameraTest, RenderedMapFillsTheStateHeightFirst)
{
    QeRnCascadeShadowCamera cascade(100.0f, 0.0f);
    QeRnRenderTarget wide;
    // Width and height differ so that swapping them in the constants cannot go unnoticed.
    wide.width = 2048;
    wide.height = 1024;
    QeRnShadowMapBinding binding;
    binding.provider = &provider;
    binding.map = binding.sampled = &wide;
    binding.camera = &cascade;
    QeRnSceneCamera shadowCamera;
    shadowCamera.name.init("shadowCamera0");
    QeRnScene scene;
    scene.camera = &shadowCamera;
    scene.poiCamera = &mainCamera;
    // The binding finds the state through its provider, fits the cascade to the scene's camera and
    // fills slot 0, which other tests here do step by step.
    binding.render(scene);
    binding.camera = nullptr; // the test owns the camera

    const QeRnShadowConstants& c = state.getConstants();
    ASSERT_EQ(c.count, 1u);
    EXPECT_EQ(c.kinds[0], uint32_t(QE_RN_SHADOW_CASCADE));
    // Stored as height, width, 1 / height, 1 / width.
    EXPECT_EQ(c.mapDim[0].x, 1024.0f);
    EXPECT_EQ(c.mapDim[0].y, 2048.0f);
    EXPECT_EQ(c.mapDim[0].z, 1.0f / 1024.0f);
    EXPECT_EQ(c.mapDim[0].w, 1.0f / 2048.0f);
    // For this cascade, 100 / 2 = 50 is the half extent and 400 - (-400) = 800 the depth range.
    EXPECT_EQ(c.depthAdjust[0].z, 50.0f) << "half extent";
    EXPECT_EQ(c.depthAdjust[0].w, 800.0f) << "far - near";
    EXPECT_EQ(memcmp(&c.worldToShadow[0], &cascade.worldToShadow, sizeof(QeMatrix4)), 0);
    EXPECT_EQ(c.sampled[0], &wide);

    // The main scene's start takes the aspect, keeps the constants and counts afresh.
    QeRnScene mainScene;
    mainScene.camera = &mainCamera;
    mainScene.aspect = 1.5f;
    EXPECT_EQ(state.beginScene(mainScene), QE_OK);
    EXPECT_EQ(state.getAspect(), 1.5f);
    // Starting a scene resets the count but leaves the old values readable, as the next check
    // shows. Zeroing them is left to clearFrame.
    EXPECT_EQ(state.getConstants().count, 0u);
    EXPECT_EQ(state.getConstants().mapDim[0].y, 2048.0f);
    EXPECT_EQ(state.getSpotRecords()[0].bindingKind, 0u) << "a cascade gives no spot record";
    state.clearFrame();
    EXPECT_EQ(state.getConstants().mapDim[0].y, 0.0f);
}

TEST_F(RnShadowCameraTest, SpotCameraFitsTheLightsCone)
{
    QeRnLightData light = {};
    light.kind = 2;
    light.flags = 5;
    light.position = QeVector4{0.0f, 10.0f, -10.0f, 1.0f};
    light.direction = QeVector4{0.0f, -1.0f, 0.0f, 0.0f};
    // The light points straight down, so its up vector has to lie in the horizontal plane; one
    // parallel to the direction would give no usable axes.
    light.up = QeVector4{0.0f, 0.0f, -1.0f, 0.0f};
    light.range = 20.0f;
    light.coneA = 0.5f;
    // Packs the light's kind into the low byte and its flags into the next: 2 | 5 << 8 is 0x0502,
    // matching the fields set above.
    const QeRnLightListEntry entry = {&light, nullptr, 2u | 5u << 8, 10.0f};
    const QeRnLightListEntry* visible[] = {&entry};
    // The spot camera takes its light from the view, so the selection has to be made before
    // update.
    view.select(visible, 1, 0.05);
    view.rewind();

    QeRnSpotShadowCamera spot;
    QeRnSceneCamera camera;
    camera.name.init("shadowCamera0");
    spot.update(camera, 1.0f, target, state);
    ASSERT_EQ(spot.light, &light);
    EXPECT_FLOAT_EQ(camera.nearClip, 2.0f);
    EXPECT_FLOAT_EQ(camera.farClip, 20.0f);
    // The cone value 0.5 is a half angle in radians: 2 * 0.5 = 1 radian, about 57.296 degrees.
    EXPECT_NEAR(camera.fov, 57.3f, 0.01f);
    // One 0.05 s frame out of 0.2 s is a quarter.
    EXPECT_DOUBLE_EQ(spot.fade, 0.25) << "one step of a 0.2 s fade-in";
    // The cone's axis lands in the middle of the map.
    const QeVector4 t = toShadow(spot.worldToShadow, QeVector4{0.0f, 0.0f, -10.0f, 1.0f});
    EXPECT_NEAR(t.x, 0.5f, 1e-5f);
    EXPECT_NEAR(t.y, 0.5f, 1e-5f);

    spot.accept(state);
    EXPECT_EQ(state.getConstants().kinds[0], uint32_t(QE_RN_SHADOW_SPOT));
    // For a spot this component carries the fade, where a cascade puts its half extent.
    EXPECT_EQ(state.getConstants().depthAdjust[0].z, 0.25f);
}

TEST_F(RnShadowCameraTest, SpotRecordsNeedABindableTarget)
{
    QeRnSpotShadowCamera spot;
    QeRnRenderTarget depth;
    depth.kind = QE_RN_TARGET_DEPTH;
    depth.width = depth.height = 512;
    QeRnShadowMapBinding binding;
    binding.sampled = &depth;
    // The camera's matrix, then the target, then the end of the map: together these fill slot 0 by
    // hand, as rendering a binding would.
    spot.accept(state);
    state.acceptBinding(binding);
    state.endMap();
    QeRnScene mainScene;
    mainScene.camera = &mainCamera;
    EXPECT_EQ(state.beginScene(mainScene), QE_EPERM) << "a target without a texture";
    // The record stays unbound and its matrix looks like the identity, so the refused target
    // leaves nothing of itself in it.
    EXPECT_EQ(state.getSpotRecords()[0].bindingKind, 0u);
    EXPECT_EQ(state.getSpotRecords()[0].worldToShadow.row[0].x, 1.0f);
}

} // namespace
