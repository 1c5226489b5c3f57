// The posting operations of the interface base: command numbers, payload sizes and layouts,
// and an interface without a proxy posting nothing.
#include "renderer/scene/interfaces/QeRenderInterface.h"

#include "QeRenderTestSupport.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeVector.h"
#include "renderer/scene/interfaces/QeRenderCamera.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace qevo;
using qetest::QeRecordingProxyManager;

namespace {

std::vector<uint8_t> bytesOf(const void* data, size_t n)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(p, p + n);
}

// Appends the value's bytes as they lie in memory, so the width of T sets the payload size.
// Literals are cast to uint32_t or uint64_t where the field width matters.
template <class T>
void put(std::vector<uint8_t>& out, const T& value)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

} // namespace

TEST(QeRenderInterface, EachOperationPostsItsCommandAndPayload)
{
    QeRecordingProxyManager manager;
    QeRenderCamera self;
    QeRenderCamera other;
    QeMatrix4 m;
    for (int i = 0; i < 16; ++i)
        (&m.row[0].x)[i] = float(i);
    const QeVector4 v[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    // The bytes run from 1 to 96 and so never equal the recorder's 0xCD fill; a byte the interface
    // failed to write cannot match by chance.
    uint8_t block[96];
    for (int i = 0; i < 96; ++i)
        block[i] = uint8_t(i + 1);
    // Operations that take another interface post the pointer to its proxy, not to the interface
    // itself.
    QeRnProxyObject* otherProxy = other.getProxy();

    struct Case {
        const char* what;
        std::function<void()> post;
        uint32_t command;
        std::vector<uint8_t> payload;
    };
    // A 16-byte header comes before the vectors: the two arguments 4 and 2, then eight zero bytes.
    // With two vectors of 16 bytes the payload is 48 bytes.
    std::vector<uint8_t> vectors;
    put(vectors, uint32_t(4));
    put(vectors, uint32_t(2));
    put(vectors, uint64_t(0));
    const std::vector<uint8_t> vectorBytes = bytesOf(v, 32);
    vectors.insert(vectors.end(), vectorBytes.begin(), vectorBytes.end());
    // Here the vectors come first and the count follows, scaled by 16: an argument of 3 is stored
    // as 48, giving 36 bytes in all.
    std::vector<uint8_t> parts = bytesOf(v, 32);
    put(parts, uint32_t(3 * 16));
    std::vector<uint8_t> vec3;
    put(vec3, 60.0f);
    put(vec3, 0.5f);
    put(vec3, 900.0f);
    // The name with its terminator takes 7 bytes and the flag follows at once as a 4-byte value,
    // unaligned, for 11 bytes in all.
    std::vector<uint8_t> named = {'s', 'h', 'a', 'd', 'o', 'w', 0, 1, 0, 0, 0};
    // Both names lie back to back, each with its own terminator: 6 + 8 = 14 bytes.
    std::vector<uint8_t> twoNames = {'g', 'h', 'o', 's', 't', 0, 'd', 'e', 'f', 'a', 'u', 'l', 't', 0};
    std::vector<uint8_t> emitter;
    put(emitter, 2.5f);
    put(emitter, uint32_t(3));
    put(emitter, uint32_t(7));
    put(emitter, uint32_t(2));
    std::vector<uint8_t> nodeMask;
    put(nodeMask, uint32_t(9));
    put(nodeMask, uint32_t(0x30));
    // Showing a node posts the same command as postNodeMask, with the all-players mask in place of
    // an explicit one. The expected 15 holds only while that global mask is 15, so a test that
    // changes it must put it back. Hiding posts a mask of 0.
    std::vector<uint8_t> visible;
    put(visible, uint32_t(9));
    put(visible, uint32_t(15));
    std::vector<uint8_t> hidden;
    put(hidden, uint32_t(9));
    put(hidden, uint32_t(0));
    const char name16[16] = "camera0";

    // Command numbers repeat between operations (postVector2, postFlag and postSetup40 all post
    // 2), so the number alone does not identify a call and the payload is compared as well.
    const Case cases[] = {
        {"postVector2", [&] { self.postVector2(name16); }, 2, bytesOf(name16, 16)},
        {"postMatrix3", [&] { self.postMatrix3(m); }, 3, bytesOf(&m, 64)},
        {"postVec3", [&] { self.postVec3(60.0f, 0.5f, 900.0f); }, 5, vec3},
        {"postFlag", [&] { self.postFlag(true); }, 2, {1}},
        {"postVectors", [&] { self.postVectors(4, 2, v); }, 3, vectors},
        {"postBlock48", [&] { self.postBlock48(block); }, 4, bytesOf(block, 48)},
        {"postBlock96", [&] { self.postBlock96(block); }, 6, bytesOf(block, 96)},
        {"postBlock80b", [&] { self.postBlock80b(block); }, 7, bytesOf(block, 80)},
        {"postBlock80", [&] { self.postBlock80(block); }, 8, bytesOf(block, 80)},
        {"postInt5", [&] { self.postInt5(&other); }, 5, bytesOf(&otherProxy, sizeof(otherProxy))},
        {"postInt6", [&] { self.postInt6(&other); }, 6, bytesOf(&otherProxy, sizeof(otherProxy))},
        {"postPartVectors", [&] { self.postPartVectors(v, 2, 3); }, 3, parts},
        {"postNodeMask", [&] { self.postNodeMask(9, 0x30); }, 5, nodeMask},
        {"postNodeVisible true", [&] { self.postNodeVisible(9, true); }, 5, visible},
        {"postNodeVisible false", [&] { self.postNodeVisible(9, false); }, 5, hidden},
        {"postNamedValue", [&] { self.postNamedValue("shadow", true); }, 6, named},
        {"postTwoNames9", [&] { self.postTwoNames9("ghost", "default"); }, 9, twoNames},
        {"postBytePair11", [&] { self.postBytePair11(1, 3); }, 11, {1, 3}},
        {"postSetup40", [&] { self.postSetup40(block); }, 2, bytesOf(block, 40)},
        {"postClear3", [&] { self.postClear3(); }, 3, {}},
        {"show", [&] { self.show(); }, 5, {}},
        {"hide", [&] { self.hide(); }, 8, {}},
        {"postReset", [&] { self.postReset(); }, 9, {}},
        {"setTransform", [&] { self.setTransform(m); }, 10, bytesOf(&m, 64)},
        {"postMatrix11", [&] { self.postMatrix11(m); }, 11, bytesOf(&m, 64)},
        {"postVector", [&] { self.postVector(2.5f, 3, 7, 2); }, 12, emitter},
        {"postInt13", [&] { self.postInt13(0x5); }, 13, {5, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Drops the records of earlier cases and, on the first pass, the create commands of both
        // cameras, so record 0 is the one under test.
        manager.records.clear();
        c.post();
        // An assertion rather than an expectation, because the checks below index record 0.
        ASSERT_EQ(manager.records.size(), 1u) << c.what;
        EXPECT_EQ(manager.records[0].command, c.command) << c.what;
        EXPECT_EQ(manager.records[0].proxy, self.getProxy()) << c.what;
        EXPECT_EQ(manager.records[0].payload, c.payload) << c.what;
    }
}

TEST(QeRenderInterface, TheDirtyFlagFollowsSetupAndClear)
{
    QeRecordingProxyManager manager;
    QeRenderCamera i;
    const uint8_t setup[40] = {};
    EXPECT_FALSE(i.isDirty());
    i.postSetup40(setup);
    EXPECT_TRUE(i.isDirty());
    i.postClear3();
    EXPECT_FALSE(i.isDirty());
}

TEST(QeRenderInterface, VisibleNodesTakeTheCurrentAllPlayersMask)
{
    QeRecordingProxyManager manager;
    QeRenderCamera i;
    // The mask is global and is read when the node is posted: 0xF0 must reach the payload even
    // though the mask is set back to 15 before the check. Restoring it ahead of the assertions
    // keeps a failure here from changing what later tests see.
    qeRnSetAllPlayersMask(0xF0);
    i.postNodeVisible(1, true);
    qeRnSetAllPlayersMask(15);
    // Record 0 is the camera's create command and record 1 the node's, whose mask sits 4 bytes in,
    // after the node number.
    ASSERT_EQ(manager.records.size(), 2u);
    uint32_t mask;
    memcpy(&mask, manager.records[1].payload.data() + 4, 4);
    EXPECT_EQ(mask, 0xF0u);
}

// A manager that cannot give a proxy: the interface posts nothing, not even its destroy.
TEST(QeRenderInterface, WithoutAProxyNothingIsPosted)
{
    // The base constructor still publishes this manager and postCommand still records, so an empty
    // record list means that the camera itself held back.
    class NoProxies : public QeRecordingProxyManager {
    public:
        QeRnProxyObject* createProxy(const QeObjectTypeInfo*) override { return nullptr; }
    } manager;
    {
        // The camera must be destroyed before the records are checked, or a destroy command posted
        // without a proxy would go unnoticed.
        QeRenderCamera camera;
        EXPECT_EQ(camera.getProxy(), nullptr);
        camera.postVec3(1, 2, 3);
        camera.show();
    }
    EXPECT_TRUE(manager.records.empty());
}
