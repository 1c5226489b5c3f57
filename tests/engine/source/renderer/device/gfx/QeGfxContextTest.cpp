// The context state machine on the immediate context and through deferred contexts, checked
// on the null backend's call log: primitive counts, clears, "$Globals" uploads, viewports,
// statistics, and replay of lists recorded on another thread.
#include "renderer/device/gfx/QeGfxContext.h"

#include "QeGfxTestDevice.h"
#include "renderer/device/gfx/QeGfxObjectsDX11.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace qevo;

namespace {

// SetUp leaves a set-up of four colour targets and a depth target open and empties the backend's
// log, so a test reads only the calls it caused. frame() takes the base context, which lets the
// same calls run on the device or be recorded.
class QeGfxContextTest : public qetest::GfxDeviceTest {
protected:
    void SetUp() override
    {
        for (QeGfxRenderTarget2D*& target : colour) {
            target = device->createRenderTarget2D({0, 64, 32, 1, 0x2000, 0});
            ASSERT_NE(target, nullptr);
        }
        depth = device->createDepthStencilTarget({0, 64, 32, 0x5001});
        setup = device->createRenderTargetSetup(
            QeGfxRenderTargetSetupDesc2D{0, {colour[0], colour[1], colour[2], colour[3]}, depth, 0});
        ASSERT_NE(setup, nullptr);
        std::vector<uint8_t> vsCode = shaderBytes("reflection.vs.qsh");
        vs = device->createVertexShader(vsCode.data(), uint32_t(vsCode.size()));
        ASSERT_NE(vs, nullptr);
        // The byte offsets follow on without gaps: the first element takes 16 bytes, the second
        // 12, so the third starts at 28.
        const QeGfxVertexElement elements[] = {{0, 1, 0, 10, 0, 1}, {0, 2, 0, 9, 16, 1}, {0, 5, 0, 8, 28, 1}};
        // The order is fixed by what each call takes: the layout is made against the shader, and
        // the bound shader needs both.
        layout = device->createVertexLayout(elements, 3, vs);
        bound = device->createBoundVertexShader(vs, layout);
        std::vector<uint8_t> psCode = shaderBytes("globals.ps.qsh");
        ps = device->createPixelShader(psCode.data(), uint32_t(psCode.size()));
        ASSERT_TRUE(layout && bound && ps);
        vertices = device->createVertexBuffer({0, 256, QE_GFX_FLAG_DYNAMIC}, nullptr);
        indices = device->createIndexBuffer({0, 128, 1, QE_GFX_FLAG_DYNAMIC}, nullptr);
        const QeGfxSamplerStateDesc samplerDesc = {7, 1, 2, 3, 0.0f, 0, -1.0f, 4};
        sampler = device->createSamplerState(samplerDesc);
        ASSERT_TRUE(vertices && indices && sampler);
        device->setRenderTargetSetup(setup, true);
        take();
    }
    void TearDown() override
    {
        // The set-up is closed first, then users go before what they use: the bound shader before
        // its layout and shader, the set-up before its targets.
        device->endRenderTargetSetup();
        device->destroy(sampler);
        device->destroy(indices);
        device->destroy(vertices);
        device->destroy(ps);
        device->destroy(bound);
        device->destroy(layout);
        device->destroy(vs);
        device->destroy(setup);
        device->destroy(depth);
        for (QeGfxRenderTarget2D* target : colour)
            device->destroy(target);
    }

    // A little of everything a frame does, on either kind of context.
    void frame(QeGfxContext& context)
    {
        const float registers[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        context.setVertexShader(bound);
        context.setPixelShader(ps);
        // Counts are in registers of four floats, so 2 registers read all eight values.
        context.setVSConstants(0, registers, 2);
        context.setPSConstants(1, registers, 1);
        context.setPSSampler(0, sampler);
        context.setPSTexture(2, colour[1]);
        context.setVertexBuffer({0, vertices, 32, 0});
        context.setIndexBuffer(indices);
        context.setPrimitiveType(5);
        context.clear(0x31, 0xFF00FF00u, 1.0f, 0);
        context.setViewport(0, 0, 16, 16, -1.0f, 2.0f);
        context.drawIndexed(0, 10, 2);
        // Changing a register between the two draws forces a second upload. A recorded list
        // therefore has to keep the constants as they stood at each draw, not as they stand at the
        // end.
        context.setVSConstants(4, registers + 4, 1);
        context.drawInstanced(3, 2, 4);
    }

    // GoogleTest runs TearDown even when an ASSERT ended SetUp early, so these start as null and
    // not as stray pointers.
    QeGfxRenderTarget2D* colour[4] = {};
    QeGfxDepthStencilTarget* depth = nullptr;
    QeGfxRenderTargetSetup* setup = nullptr;
    QeGfxVertexShader* vs = nullptr;
    QeGfxVertexLayout* layout = nullptr;
    QeGfxBoundVertexShader* bound = nullptr;
    QeGfxPixelShader* ps = nullptr;
    QeGfxVertexBuffer* vertices = nullptr;
    QeGfxIndexBuffer* indices = nullptr;
    QeGfxSamplerState* sampler = nullptr;
};

size_t count(const std::vector<std::string>& lines, const std::string& prefix)
{
    size_t n = 0;
    // compare() stops at the end of a shorter line, which then simply does not match. Mind the
    // blank in a prefix: "draw " finds plain draws, while "draw" finds drawIndexed as well.
    for (const std::string& line : lines)
        n += line.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return n;
}

} // namespace

TEST_F(QeGfxContextTest, PrimitiveCountsFollowTheType)
{
    struct Case {
        uint32_t type;
        const char* expect; // the backend's topology and count for 10 primitives
    };
    const Case cases[] = {
        {1, "drawIndexed 1 10 0 0 0"}, {2, "drawIndexed 2 20 0 0 0"}, {3, "drawIndexed 3 11 0 0 0"},
        {4, "drawIndexed 4 30 0 0 0"}, {5, "drawIndexed 5 12 0 0 0"}, {7, "drawIndexed 5 12 0 0 0"},
        {0, "drawIndexed 5 12 0 0 0"},
    };
    for (const Case& c : cases) {
        device->setPrimitiveType(c.type);
        device->drawIndexed(0, 10, 0);
        EXPECT_EQ(take().back(), c.expect) << "type " << c.type;
    }
    device->setPrimitiveType(4);
    device->draw(6, 2);
    EXPECT_EQ(take().back(), "draw 4 6 6 0");
    // The arguments are start, primitives, base vertex and instances. The log puts the topology
    // first and the vertex count before the start: 2 triangles give 6, then 3, -4 and 5. A draw
    // without instancing logs 0 instances.
    device->drawIndexedInstanced(3, 2, -4, 5);
    EXPECT_EQ(take().back(), "drawIndexed 4 6 3 -4 5");
}

TEST_F(QeGfxContextTest, ClearFlagsPickTargetsAndDepthStencil)
{
    const QeGfxRenderTargetSetupDX11* native = static_cast<const QeGfxRenderTargetSetupDX11*>(setup);
    // 0x35 is 0x30 for depth and stencil plus bits 0 and 2, which name colour targets 0 and 2.
    // Alpha 128 / 255 is logged as 0.501961.
    device->clear(0x35, 0x80FF0000u, 0.5f, 7); // bytes from the lowest: 0, 0, 255, 128
    const std::vector<std::string> lines = take();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "clearColour #" + std::to_string(native->colourViews[0]) + " 0 0 1 0.501961");
    EXPECT_EQ(lines[1], "clearColour #" + std::to_string(native->colourViews[2]) + " 0 0 1 0.501961");
    EXPECT_EQ(lines[2], "clearDepthStencil #" + std::to_string(native->depthView) + " flags=3 0.5 7");
    device->clear(0x02, 0, 1.0f, 0);
    EXPECT_EQ(take().size(), 1u) << "no depth-stencil flags, no depth clear";
}

TEST_F(QeGfxContextTest, GlobalsUploadOncePerDrawWhenChanged)
{
    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    device->setVertexShader(bound);
    take();
    EXPECT_EQ(device->setVSConstants(0, values, 1), QE_OK);
    // Registers 0 and 3 are set by separate calls but travel in one write, because the values wait
    // in a shadow copy until a draw.
    EXPECT_EQ(device->setVSConstants(3, values + 4, 1), QE_OK);
    EXPECT_EQ(count(take(), "writeBuffer"), 0u) << "nothing is uploaded before a draw";
    device->draw(0, 1);
    std::vector<std::string> lines = take();
    EXPECT_EQ(count(lines, "writeBuffer"), 1u);
    EXPECT_EQ(count(lines, "setConstantBuffer vs"), 1u);
    device->draw(0, 1);
    EXPECT_EQ(count(take(), "writeBuffer"), 0u) << "unchanged: no upload";

    device->setPixelShader(ps);
    device->setPSConstants(0, values, 2);
    device->draw(0, 1);
    lines = take();
    EXPECT_EQ(count(lines, "writeBuffer"), 1u) << "only the pixel stage changed";
    EXPECT_EQ(count(lines, "setConstantBuffer ps"), 1u);

    // The range is checked by its end: 255 + 2 is 257 and refused, 255 + 1 is exactly 256 and
    // accepted.
    EXPECT_EQ(device->setVSConstants(255, values, 2), QE_EINVAL) << "past the 256 registers";
    EXPECT_EQ(device->setVSConstants(255, values, 1), QE_OK);

    // A refused upload is skipped; the draw goes ahead.
    backend.refuse("writeBuffer", 1);
    device->draw(0, 1);
    lines = take();
    EXPECT_EQ(count(lines, "setConstantBuffer"), 0u);
    EXPECT_EQ(count(lines, "draw "), 1u);
}

// An unseen frame submits as usual, but no draw or clear reaches the backend; the globals it
// changed reach it with the first draw of the next drawn frame, and the statistics count every
// draw submitted.
TEST_F(QeGfxContextTest, AnUnseenFrameDrawsNothingAndTheNextDrawnFrameUploadsItsGlobals)
{
    const float values[4] = {1, 2, 3, 4};
    device->setVertexShader(bound);
    device->resetDrawStatistics();
    take();
    device->setFrameUnseen(true);
    EXPECT_TRUE(device->isFrameUnseen());
    EXPECT_EQ(device->setVSConstants(0, values, 1), QE_OK);
    device->clear(0x31, 0xFF00FF00u, 1.0f, 0);
    device->draw(0, 1);
    // The statistics are counted before the draw is held back, so this call and the one above give
    // 2 although the log stays without a draw.
    device->drawIndexedInstanced(0, 2, 0, 3);
    std::vector<std::string> lines = take();
    EXPECT_EQ(count(lines, "draw"), 0u);
    EXPECT_EQ(count(lines, "clear"), 0u);
    EXPECT_EQ(count(lines, "writeBuffer"), 0u);
    EXPECT_EQ(device->getDrawStatistics().drawCalls, 2u);

    device->setFrameUnseen(false);
    // The shadow must still be marked as changed here. Had the unseen draws cleared that mark,
    // this draw would run with old constants in the buffer.
    device->draw(0, 1);
    lines = take();
    EXPECT_EQ(count(lines, "writeBuffer"), 1u) << "the unseen frame's globals";
    EXPECT_EQ(count(lines, "draw "), 1u);
    device->clear(0x01, 0, 1.0f, 0);
    EXPECT_EQ(count(take(), "clearColour"), 1u);

    EXPECT_FALSE(device->takeSeenFrameRequest());
    device->requestSeenFrame();
    EXPECT_TRUE(device->takeSeenFrameRequest());
    EXPECT_FALSE(device->takeSeenFrameRequest()) << "taken once";
}

TEST_F(QeGfxContextTest, ResetStateDropsTheGlobalsBinding)
{
    const float values[4] = {1, 2, 3, 4};
    device->setVertexShader(bound);
    device->resetState();
    // The reset took away the buffer that the vertex globals go to, but the call still stores its
    // value in the shadow. That stored value is what the later draw uploads, without
    // setVSConstants being called again.
    device->setVSConstants(0, values, 1);
    device->draw(0, 1);
    EXPECT_EQ(count(take(), "writeBuffer"), 0u) << "no buffer until a vertex shader is set again";
    device->setVertexShader(bound);
    device->draw(0, 1);
    EXPECT_EQ(count(take(), "writeBuffer"), 1u) << "the shadow kept the value for the new buffer";
}

TEST_F(QeGfxContextTest, StateCalls)
{
    // The depth range is clamped to 0..1, so -1 and 2 arrive as 0 and 1, while 0.25 and 0.75 below
    // pass unchanged.
    device->setViewport(1, 2, 30, 40, -1.0f, 2.0f);
    EXPECT_EQ(take().back(), "setViewport 1 2 30 40 0 1");
    device->setViewport(0, 0, 8, 8, 0.25f, 0.75f);
    EXPECT_EQ(take().back(), "setViewport 0 0 8 8 0.25 0.75");
    EXPECT_EQ(device->setVertexBuffer({1, nullptr, 16, 0}), QE_EINVAL);
    EXPECT_EQ(device->setIndexBuffer(nullptr), QE_EINVAL);
    EXPECT_TRUE(take().empty()) << "nothing bound";
    EXPECT_EQ(device->setIndexBuffer(indices), QE_OK);
    EXPECT_NE(take().back().find(" 16"), std::string::npos) << "index size code 1: 16-bit";
    QeGfxBlendState* blend = device->createBlendState({0, 0, 1, 5, 6, 1, 2, 1, 1, 0xF});
    ASSERT_NE(blend, nullptr);
    take();
    // The blend colour is unpacked from the lowest byte: 255, 0, 0, 255 become 1 0 0 1. The last
    // logged value is the sample mask, with every bit set.
    device->setBlendState(blend, 0xFF0000FFu);
    EXPECT_EQ(take().back(), "setBlend #" + std::to_string(static_cast<QeGfxBlendStateDX11*>(blend)->state) + " 1 0 0 1 0xffffffff");
    device->destroy(blend);
    device->setPSTexture(3, colour[2]);
    EXPECT_EQ(take().back(),
              "setTexture ps 3 #" + std::to_string(static_cast<QeGfxRenderTarget2DDX11*>(colour[2])->native.shaderView));
}

TEST_F(QeGfxContextTest, StatisticsCountDraws)
{
    device->resetDrawStatistics();
    device->draw(0, 4);
    // Primitives count once per instance: 3 in each of 5 instances make 15, while the call itself
    // counts as one draw.
    device->drawInstanced(0, 3, 5);
    EXPECT_EQ(device->getDrawStatistics().drawCalls, 2u);
    EXPECT_EQ(device->getDrawStatistics().primitives, 4u + 15u);
    device->resetDrawStatistics();
    EXPECT_EQ(device->getDrawStatistics().drawCalls, 0u);
}

TEST_F(QeGfxContextTest, SetupListenerHearsClosedSetups)
{
    struct Listener : QeGfxRenderTargetListener {
        void onRenderTargetSetupClosed(QeGfxObject* const* targets, QeGfxObject* depthTarget) override
        {
            first = targets[0];
            depthSeen = depthTarget;
            ++calls;
        }
        QeGfxObject* first = nullptr;
        QeGfxObject* depthSeen = nullptr;
        int calls = 0;
    } listener;
    device->setRenderTargetListener(&listener);
    device->endRenderTargetSetup();
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(listener.first, colour[0]);
    EXPECT_EQ(listener.depthSeen, depth);
    // The listener lives on this test's stack, so it has to be removed before TearDown closes the
    // set-up again.
    device->setRenderTargetListener(nullptr);
    device->setRenderTargetSetup(setup, false); // for TearDown
}

TEST_F(QeGfxContextTest, DeferredReplayMatchesImmediateCalls)
{
    // The immediate reference: the set-up opened with a reset, then the frame.
    device->resetDrawStatistics();
    // SetUp already opened this set-up, but its lines were taken from the log. Opening it again
    // puts them at the front of the reference, where the replayed list has its own.
    device->setRenderTargetSetup(setup, true);
    frame(*device);
    const std::vector<std::string> immediate = take();
    const QeGfxDrawStatistics immediateStats = device->getDrawStatistics();
    device->resetDrawStatistics();

    QeGfxDeferredContext* context = device->createDeferredContext();
    ASSERT_NE(context, nullptr);
    EXPECT_STREQ(context->getTypeInfo()->getShortName(), "GfxDContextDX11");
    QEerrno finished = QE_EINVAL;
    // The worker alone touches the context while it records, and `finished` is read after the
    // join, so neither needs a lock.
    std::thread worker([&] {
        context->begin(setup);
        frame(*context);
        finished = context->finish();
    });
    worker.join();
    EXPECT_EQ(finished, QE_OK);
    EXPECT_TRUE(take().empty()) << "recording never reaches the backend";
    EXPECT_EQ(context->getDrawStatistics().drawCalls, 2u);

    EXPECT_EQ(device->executeDeferredContext(context), QE_OK);
    std::vector<std::string> replayed = take();
    // After the list: state cleared, the open set-up and its viewport restored.
    std::vector<std::string> expected = immediate;
    // The first three lines of the reference are those of opening the set-up. They are expected
    // once more at the end, so a change in how many lines an opening logs has to be followed here.
    expected.insert(expected.end(), immediate.begin(), immediate.begin() + 3);
    EXPECT_EQ(replayed, expected);
    EXPECT_EQ(device->getDrawStatistics().drawCalls, immediateStats.drawCalls);
    EXPECT_EQ(device->getDrawStatistics().primitives, immediateStats.primitives);
    EXPECT_EQ(context->getDrawStatistics().drawCalls, 0u) << "moved into the device's";
    EXPECT_EQ(context->getDrawStatistics().primitives, 0u);

    // Executed once: the list is gone.
    EXPECT_EQ(device->executeDeferredContext(context), QE_EINVAL);
    device->destroy(context);
}

TEST_F(QeGfxContextTest, DeferredContextLimits)
{
    QeGfxDeferredContext* context = device->createDeferredContext();
    ASSERT_NE(context, nullptr);
    context->begin(setup);
    context->draw(0, 1);
    EXPECT_EQ(context->finish(), QE_OK);
    device->endRenderTargetSetup();
    EXPECT_EQ(device->executeDeferredContext(context), QE_EINVAL) << "no set-up open";
    EXPECT_EQ(device->executeDeferredContext(nullptr), QE_EINVAL);
    device->setRenderTargetSetup(setup, false);
    EXPECT_EQ(context->setVertexBuffer({0, nullptr, 0, 0}), QE_EINVAL);
    EXPECT_EQ(context->setVSConstants(250, nullptr, 7), QE_EINVAL);
    device->destroy(context);

    // A list past its memory is dropped whole at finish.
    device->setDeferredCommandBytes(256);
    QeGfxDeferredContext* small = device->createDeferredContext();
    ASSERT_NE(small, nullptr);
    small->begin(setup);
    const float registers[64] = {};
    // 16 registers of 16 bytes are 256 bytes of values alone, which leaves no room for anything
    // else in the list. The error sticks: the draw after it cannot make the list usable, and
    // finish reports it again.
    EXPECT_EQ(small->setVSConstants(0, registers, 16), QE_ENOMEM);
    small->draw(0, 1);
    EXPECT_EQ(small->finish(), QE_ENOMEM);
    take();
    EXPECT_EQ(device->executeDeferredContext(small), QE_EINVAL);
    EXPECT_EQ(count(take(), "draw"), 0u);
    device->destroy(small);

    pool.failAfter(0);
    // Creation returns just a pointer, so the reason for a null result is read from the error code
    // that the scope catches.
    QeErrnoScope scope;
    EXPECT_EQ(device->createDeferredContext(), nullptr);
    EXPECT_EQ(scope.code, QE_ENOMEM);
    pool.failAfter(-1);
}
