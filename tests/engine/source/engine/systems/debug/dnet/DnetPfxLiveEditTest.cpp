// The particle live-edit server on a connected link, against a player that answers as told: how
// each reply carries the player's statuses, the link's comings and goings, and requests that do
// not fit or do not unpack.
#include "DnetTestLink.h"

#include "base/core/QeTrace.h"
#include "engine/systems/debug/QePfxLiveEditManager.h"

#include "dnet_particles.pb-c.h"

#include <string>
#include <vector>

using namespace qevo;
using qetest::DnetLinkTest;
using qetest::kLinkWaitMs;

namespace {

std::string g_pfxLog;
void capturePfx(const char* channel, const char* message)
{
    if (channel != nullptr && strcmp(channel, "PfxLiveEdit") == 0)
        g_pfxLog += message;
}

// Answers every parameter edit with `status` and keeps what it was asked.
struct ToldPlayer : QePfxLiveEditTarget {
    int32_t status = 0;
    bool active = true;
    std::vector<std::string> calls;
    bool isActive() override { return active; }
    bool playPrototype(int32_t) override { return status == 0; }
    bool stopPrototype(bool) override { return status == 0; }
    bool createPrototype(int32_t) override { return status == 0; }
    int32_t setPrototypeEffectParameter(int32_t, int32_t, const QePfxEditValue&) override { return status; }
    int32_t setPrototypeEmitterParameter(int32_t, int32_t, int32_t, const QePfxEditValue& value) override
    {
        calls.push_back("prototype emitter " + std::to_string(value.length));
        return status;
    }
    int32_t setPrototypeEmitterEnabled(int32_t, int32_t, bool) override { return status; }
    int32_t createPrototypeEmitter(int32_t, int32_t, uint32_t) override { return status; }
    int32_t removePrototypeEmitter(int32_t, int32_t) override { return status; }
    int32_t setEffectParameter(uint64_t, int32_t, int32_t, const QePfxEditValue&) override { return 8; }
    int32_t setEmitterParameter(uint64_t pack, int32_t, int32_t, int32_t, const QePfxEditValue&) override
    {
        calls.push_back("pack emitter " + std::to_string(pack));
        return 8;
    }
    int32_t createEmitter(uint64_t, int32_t, int32_t, uint32_t) override { return 0; }
    int32_t removeEmitter(uint64_t, int32_t, int32_t) override { return 0; }
    bool isEffectAvailable(uint64_t, int32_t) override { return true; }
};

class PfxLiveEditLinkTest : public DnetLinkTest {
protected:
    void SetUp() override
    {
        DnetLinkTest::SetUp();
        previousHook = qeSetTraceHook(&capturePfx);
        g_pfxLog.clear();
    }
    void TearDown() override
    {
        if (core)
            core->stop();
        server.shutdown();
        qeSetTraceHook(previousHook);
        DnetLinkTest::TearDown();
    }
    void startServer(uint32_t messageBytes = QePfxLiveEditLinkSettings().messageBufferSize)
    {
        startLink();
        QePfxLiveEditLinkSettings settings;
        settings.messageBufferSize = messageBytes;
        ASSERT_EQ(server.initialise(&pool, core.get(), &player, settings), QE_OK);
        ASSERT_TRUE(connectTool());
    }
    bool pumpUntil(const char* type)
    {
        for (int i = 0; i < int(kLinkWaitMs) / 5; ++i) {
            server.update();
            if (tool->receiveType(type, record.get(), 5))
                return true;
        }
        return false;
    }
    void sendSyncEmitter(const char* second, bool prototype, bool global)
    {
        Qevo__Proto__Live__Edit__Particles__LiveLinkScope scope = QEVO__PROTO__LIVE__EDIT__PARTICLES__LIVE_LINK_SCOPE__INIT;
        scope.prototype = prototype;
        scope.global = global;
        Qevo__Proto__Live__Edit__Particles__SyncEmitterParameter p =
            QEVO__PROTO__LIVE__EDIT__PARTICLES__SYNC_EMITTER_PARAMETER__INIT;
        uint64_t packs[] = {7, 9};
        p.n_packhashednames = 2;
        p.packhashednames = packs;
        uint8_t value[4] = {0, 0, 0x80, 0x3f};
        p.value.data = value;
        p.value.len = sizeof(value);
        p.type = 2;
        p.scope = &scope;
        uint8_t packed[128];
        tool->sendRecord("q.pfx.syncEmit", second, packed,
                         uint32_t(qevo__proto__live__edit__particles__sync_emitter_parameter__pack(&p, packed)));
    }
    // The status of a single-status reply: field 1, a varint.
    int replyStatus() const { return record->length >= 2 && record->payload[0] == 0x08 ? record->payload[1] : -1; }

    ToldPlayer player;
    QePfxLiveEditManager server;
    QeTraceHook previousHook = nullptr;
};

} // namespace

// The emitter reply passes on what the prototype's player said, and only that: pack results
// change nothing (the told player answers 8 for every pack).
TEST_F(PfxLiveEditLinkTest, AnEmitterEditsReplyCarriesThePrototypesStatus)
{
    startServer();
    const struct {
        int32_t player;
        int reply;
    } cases[] = {{0, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 2}, {-1, 2}};
    for (const auto& c : cases) {
        player.status = c.player;
        sendSyncEmitter("edit", true, true);
        ASSERT_TRUE(pumpUntil("r.pfx.syncEmit")) << c.player;
        EXPECT_STREQ(record->tag.correlationName, "edit");
        EXPECT_EQ(replyStatus(), c.reply) << c.player;
    }
    EXPECT_EQ(player.calls.size(), 30u) << "the prototype, then each of the two packs";
    EXPECT_EQ(player.calls[0], "prototype emitter 4");
    EXPECT_EQ(player.calls[2], "pack emitter 9");
    player.calls.clear();
    sendSyncEmitter("global", false, true);
    ASSERT_TRUE(pumpUntil("r.pfx.syncEmit"));
    EXPECT_EQ(replyStatus(), 1) << "global only: OK whatever the packs said";
    EXPECT_EQ(player.calls, (std::vector<std::string>{"pack emitter 7", "pack emitter 9"}));
}

// The update that first sees the tool only logs it; the request waiting is answered by the next.
TEST_F(PfxLiveEditLinkTest, TheFirstUpdateAfterConnectingOnlyLogsTheTool)
{
    startServer();
    g_pfxLog.clear();
    DnetMessageHandler& probe = makeHandler("Probe", 1, 64, 256);
    ASSERT_EQ(probe.addMessageType("q.probe"), QE_OK);
    ASSERT_EQ(core->addHandler(&probe), QE_OK);
    sendSyncEmitter("waiting", true, false);
    tool->sendRecord("q.probe", "", nullptr, 0);
    // Records are handed on in arrival order: once the probe has its record, the request waits too.
    DnetMessageTag tag;
    uint8_t buffer[64];
    uint32_t length = 0;
    ASSERT_TRUE(nextMessage(probe, &tag, buffer, &length, sizeof(buffer)));
    server.update();
    EXPECT_EQ(g_pfxLog, "Client connected\n");
    EXPECT_EQ(server.getHandler()->pollIncoming(), QE_OK) << "the request is still waiting";
    server.update();
    ASSERT_TRUE(tool->receiveType("r.pfx.syncEmit", record.get(), kLinkWaitMs));
    EXPECT_STREQ(record->tag.correlationName, "waiting");
    tool->closeConnection();
    ASSERT_TRUE(waitForState(DNET_WAITING));
    server.update();
    EXPECT_EQ(g_pfxLog, "Client connected\nClient disconnected\n");
    core->removeHandler(&probe);
}

// A request larger than the message buffer would come back first in every poll: it is dropped with
// a trace line and the next is answered. Bytes that do not unpack are answered ERROR.
TEST_F(PfxLiveEditLinkTest, ARequestOverTheBufferIsDroppedAndAnUnreadableOneAnsweredError)
{
    startServer(1024); // the link's own records stop at 16 KB
    std::vector<uint8_t> oversized(5000, 0x0a);
    tool->sendRecord("q.pfx.syncEmit", "big", oversized.data(), uint32_t(oversized.size()));
    const uint8_t garbage[] = {0xff, 0xff, 0xff, 0x0f, 0x12};
    tool->sendRecord("q.pfx.syncEmit", "bad", garbage, sizeof(garbage));
    ASSERT_TRUE(pumpUntil("r.pfx.syncEmit"));
    EXPECT_STREQ(record->tag.correlationName, "bad");
    EXPECT_EQ(replyStatus(), 2);
    EXPECT_TRUE(player.calls.empty());
    EXPECT_NE(g_pfxLog.find("longer than 1024 bytes dropped"), std::string::npos) << g_pfxLog;
}
