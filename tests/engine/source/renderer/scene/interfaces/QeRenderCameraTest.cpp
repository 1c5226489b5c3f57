/*
 * Drives a camera against a recording proxy manager and checks what it posts over its whole life.
 * The manager publishes itself on construction, the camera takes its proxy from it, and each call
 * leaves one record with a command number and payload bytes. A camera made while no manager is
 * published has no proxy and stays silent, even if one appears later.
 */
#include "renderer/scene/interfaces/QeRenderCamera.h"

#include "QeRenderTestSupport.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeVector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace qevo;
using qetest::QeRecordingProxyManager;

TEST(QeRenderCamera, PostsCreateCommandsAndDestroyOnItsProxy)
{
    QeRecordingProxyManager manager;
    {
        // The inner scope ends the camera before the records are read, so its destroy command is
        // among them.
        QeRenderCamera camera;
        ASSERT_NE(camera.getProxy(), nullptr);
        EXPECT_EQ(camera.getProxy()->kind, &QeRenderCamera::typeInfo);
        EXPECT_TRUE(camera.getTypeInfo()->isA(&QeIRnInterface::typeInfo));

        char name[16] = "camera1";
        camera.postVector2(name);
        QeMatrix4 m;
        qeMatrixIdentity(&m);
        m.row[3] = QeVector4{1, 2, 3, 1};
        camera.postMatrix3(m);
        camera.postVec3(45.0f, 0.2f, 1000.0f);
    }
    ASSERT_EQ(manager.commands(), (std::vector<uint32_t>{QE_RN_COMMAND_CREATE, QE_RN_CAMERA_BIND_NAME,
                                                         QE_RN_CAMERA_MATRIX, QE_RN_CAMERA_PERSPECTIVE,
                                                         QE_RN_COMMAND_DESTROY}));
    const auto& r = manager.records;
    const uint32_t sizes[] = {0, 16, 64, 12, 0};
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].payload.size(), sizes[i]) << i;
        EXPECT_EQ(r[i].proxy, manager.proxies[0].get()) << i;
    }
    EXPECT_STREQ(reinterpret_cast<const char*>(r[1].payload.data()), "camera1");
    // The recorder prefills payloads with 0xCD, so a zero in the last byte shows the padding after
    // the name was written.
    EXPECT_EQ(r[1].payload[15], 0);
    // Three rows of four floats come first, so float 12 is row[3].x and float 14 is row[3].z.
    EXPECT_EQ(r[2].floatAt(12), 1.0f);
    EXPECT_EQ(r[2].floatAt(14), 3.0f);
    EXPECT_EQ(r[3].floatAt(0), 45.0f);
    EXPECT_EQ(r[3].floatAt(1), 0.2f);
    EXPECT_EQ(r[3].floatAt(2), 1000.0f);
}

TEST(QeRenderCamera, WithoutARendererNothingIsPosted)
{
    auto camera = std::make_unique<QeRenderCamera>();
    EXPECT_EQ(camera->getProxy(), nullptr);
    QeRecordingProxyManager manager; // published only after the camera was made
    camera->postVec3(45.0f, 0.2f, 1000.0f);
    camera.reset();
    EXPECT_TRUE(manager.records.empty());
}
