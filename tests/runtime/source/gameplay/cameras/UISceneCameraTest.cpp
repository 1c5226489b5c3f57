// The menus' camera: cuts, eased transitions and their reports, the sway and the nudge, the zoom,
// the eye's floor, and the two mends (a full shot stack, a transition of no time).
#include "gameplay/cameras/UISceneCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace game;
using qevo::QeVector4;

namespace {

struct Reports : qevo::QeIUISceneCameraListener {
    void onShotFinished(int32_t id) override { ids.push_back(id); }
    std::vector<int32_t> ids;
};

// A shot looking from `eye` at the origin, with no sway so the eye sits exactly on the shot.
void request(UISceneCamera& camera, const QeVector4& eye, int32_t id, float time, int32_t ease = 1)
{
    camera.setFieldOfView(0.8f);
    camera.setPosition(eye);
    camera.lookAt(eye, QeVector4{0.0f, 0.0f, 0.0f, 0.0f});
    camera.setShotId(id);
    camera.setTransitionTime(time);
    camera.setEaseKind(ease);
    camera.setSwayAmount(0.0f);
}

TEST(UISceneCamera, BeforeAnyRequestTheViewStaysAtItsStartAndNothingIsReported)
{
    UISceneCamera camera;
    Reports reports;
    camera.setListener(&reports);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(camera.update(1.0 / 30.0), qevo::QE_OK);
    const qevo::QeCameraView& v = *camera.cameraView();
    EXPECT_EQ(v.position.x, 0.0f);
    EXPECT_EQ(v.position.y, 0.0f);
    EXPECT_EQ(v.position.z, 0.0f);
    EXPECT_EQ(v.orientation.w, 1.0f);
    EXPECT_EQ(camera.getFieldOfViewDegrees(), 45.0f);
    EXPECT_FLOAT_EQ(v.farClip, 2500.0f);
    EXPECT_TRUE(reports.ids.empty());
}

TEST(UISceneCamera, TheFirstShotIsACutReportedAtOnceAndLaterShotsEaseInAndReportWhenDone)
{
    UISceneCamera camera;
    Reports reports;
    camera.setListener(&reports);
    request(camera, QeVector4{0.0f, 2.0f, 10.0f, 0.0f}, 7, 1.0f);
    camera.update(0.05);
    EXPECT_EQ(reports.ids, std::vector<int32_t>{7});
    EXPECT_FLOAT_EQ(camera.cameraView()->position.z, 10.0f);
    EXPECT_NEAR(camera.getLookAtPoint().y, 0.0f, 1e-4f); // the target: the origin

    // Linear, 0.1 s in steps of 0.05: t is 0, then 0.5, and the shot is reached on the update
    // after its remaining time ran out, and reported there.
    request(camera, QeVector4{0.0f, 2.0f, 20.0f, 0.0f}, 8, 0.1f, 0);
    camera.update(0.05);
    EXPECT_FLOAT_EQ(camera.cameraView()->position.z, 10.0f);
    camera.update(0.05);
    EXPECT_FLOAT_EQ(camera.cameraView()->position.z, 15.0f);
    EXPECT_EQ(camera.getShotCount(), 2u);
    camera.update(0.05);
    EXPECT_FLOAT_EQ(camera.cameraView()->position.z, 20.0f);
    EXPECT_EQ(camera.getShotCount(), 1u);
    EXPECT_EQ(reports.ids, (std::vector<int32_t>{7, 8}));

    // A request equal to the current shot, even with new settings, is no shot.
    request(camera, QeVector4{0.0f, 2.0f, 20.0f, 0.0f}, 9, 3.0f);
    camera.update(0.05);
    EXPECT_EQ(camera.getShotCount(), 1u);
}

TEST(UISceneCamera, EaseKindsStartAndEndAtTheirEnds)
{
    struct Row {
        int32_t kind;
        float quarter; // e(0.25)
    };
    const Row rows[] = {{0, 0.25f}, {1, 0.103516f}, {2, 0.449585f}, {3, 0.0321045f}, {9, 0.25f}};
    for (const Row& row : rows) {
        EXPECT_NEAR(uiCameraEase(row.kind, 0.0f), 0.0f, 1e-6f) << row.kind;
        EXPECT_NEAR(uiCameraEase(row.kind, 1.0f), 1.0f, 1e-6f) << row.kind;
        EXPECT_NEAR(uiCameraEase(row.kind, 0.25f), row.quarter, 1e-5f) << row.kind;
    }
}

TEST(UISceneCamera, TheSwayTracesAFigureOfEightUntilTheInputTakesOverAndResumesWhereItStopped)
{
    UISceneCamera camera;
    camera.setPosition(QeVector4{0.0f, 2.0f, 10.0f, 0.0f});
    camera.lookAt(QeVector4{0.0f, 2.0f, 10.0f, 0.0f}, QeVector4{0.0f, 0.0f, 0.0f, 0.0f});
    float maxX = 0.0f, maxY = 0.0f;
    const float startPhase = camera.getSwayPhase();
    uint32_t updates = 0;
    while (camera.getSwayPhase() - startPhase < 6.2831853f) {
        camera.update(1.0 / 60.0);
        maxX = std::fmax(maxX, std::fabs(camera.getOffsetX()));
        maxY = std::fmax(maxY, std::fabs(camera.getOffsetY()));
        ++updates;
    }
    EXPECT_LE(maxX, 0.5f + 1e-5f);
    EXPECT_GT(maxX, 0.49f);
    EXPECT_LE(maxY, 0.2f + 1e-5f);
    EXPECT_GT(maxY, 0.19f);
    EXPECT_NEAR(double(updates), 600.0, 2.0); // a fixed step per update, whatever dt

    const float frozen = camera.getSwayPhase();
    camera.setInputOffset(QeVector4{0.3f, -0.1f, 0.0f, 0.0f});
    for (int i = 0; i < 10; ++i)
        camera.update(1.0 / 60.0);
    EXPECT_EQ(camera.getSwayPhase(), frozen);
    EXPECT_FLOAT_EQ(camera.getOffsetX(), 0.3f);
    camera.setInputOffset(QeVector4{0.0f, 0.0f, 0.0f, 0.0f});
    camera.update(1.0 / 60.0);
    EXPECT_GT(camera.getSwayPhase(), frozen);
    EXPECT_LT(camera.getSwayPhase() - frozen, 0.011f); // one step on from where it stopped
}

TEST(UISceneCamera, ZoomWidensByAZoomUnitOverHalfASecond)
{
    UISceneCamera camera;
    request(camera, QeVector4{0.0f, 2.0f, 10.0f, 0.0f}, 1, 1.0f);
    camera.update(0.1);
    const float before = camera.getFieldOfViewDegrees();
    camera.setZoomInput(1.0f);
    for (int i = 0; i < 5; ++i)
        camera.update(0.1);
    EXPECT_NEAR(camera.getFieldOfViewDegrees() - before, 0.05f * 57.29578f, 1e-3f);
    camera.update(0.1); // the zoom stops at its target
    EXPECT_NEAR(camera.getFieldOfViewDegrees() - before, 0.05f * 57.29578f, 1e-3f);
}

TEST(UISceneCamera, TheEyeNeverGoesBelowItsFloorWhileTheLookAtPointMay)
{
    UISceneCamera camera;
    camera.setPosition(QeVector4{0.0f, 0.0f, 5.0f, 0.0f});
    camera.lookAt(QeVector4{0.0f, 0.0f, 5.0f, 0.0f}, QeVector4{0.0f, -3.0f, 0.0f, 0.0f});
    camera.setInputOffset(QeVector4{0.0f, -1.0f, 0.0f, 0.0f});
    for (int i = 0; i < 60; ++i) {
        camera.update(1.0 / 30.0);
        ASSERT_GE(camera.cameraView()->position.y, UISceneCamera::kMinEyeHeight);
    }
    EXPECT_LT(camera.getLookAtPoint().y, -2.9f);
}

TEST(UISceneCamera, AFullStackDropsItsOldestTransitionAndAZeroTimeShotCompletesAtOnce)
{
    UISceneCamera camera;
    Reports reports;
    camera.setListener(&reports);
    for (int32_t i = 0; i < 70; ++i) {
        request(camera, QeVector4{0.0f, 2.0f, 10.0f + float(i), 0.0f}, i, 100.0f);
        camera.update(0.01);
        ASSERT_LE(camera.getShotCount(), UISceneCamera::kMaxShots);
    }
    EXPECT_EQ(camera.getShotCount(), UISceneCamera::kMaxShots);
    EXPECT_EQ(camera.getDroppedShots(), 6u);
    EXPECT_EQ(camera.getShot(0).shotId, 0);        // the base stays
    EXPECT_EQ(camera.getShot(1).shotId, 7);        // 1 to 6 gave way
    EXPECT_EQ(camera.getShot(63).shotId, 69);

    UISceneCamera cut;
    cut.setListener(&reports);
    reports.ids.clear();
    request(cut, QeVector4{0.0f, 2.0f, 10.0f, 0.0f}, 1, 1.0f);
    cut.update(0.01);
    request(cut, QeVector4{0.0f, 2.0f, 30.0f, 0.0f}, 2, 0.0f);
    cut.update(0.01);
    EXPECT_EQ(cut.getShotCount(), 1u);
    EXPECT_FLOAT_EQ(cut.cameraView()->position.z, 30.0f);
    EXPECT_EQ(reports.ids, (std::vector<int32_t>{1, 2}));
}

} // namespace
