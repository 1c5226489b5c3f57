// Live editing of particle effects: the particle editor's requests, packed as the tool packs them,
// through the live-edit server into the renderer's player, against a particle pack with a simple
// and an advanced emitter. The link is not started: replies are read from the handler's queue.
#include "engine/source/renderer/scene/particles/QeRnParticleTestPacks.h"
#include "engine/systems/debug/QePfxLiveEditManager.h"
#include "engine/systems/debug/dnet/DnetCore.h"
#include "engine/systems/debug/dnet/DnetMessageHandler.h"
#include "engine/systems/debug/dnet/DnetQueue.h"
#include "engine/systems/renderer/modules/QePfxLiveEditPlayerTarget.h"
#include "renderer/scene/particles/QePfxLiveEditPlayer.h"

#include "dnet_particles.pb-c.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qevo;
using namespace qetest;

namespace {

// Sends packed protobuf requests to the live-edit server and checks both the status it replies and
// the effect data the player changed. A request goes through ask into the server, on to the player
// through its target, and the reply is popped from the handler's outgoing queue. The fixture loads
// a pack, activates the player and starts the server in that order. Prototype edits need
// syncPrototype first, while global edits work on the pack's own effect. Some tests call the
// player directly to see its result codes.
typedef Qevo__Proto__Live__Edit__Particles__LiveLinkScope Scope;
typedef Qevo__Proto__Live__Edit__Particles__SyncEmitterParameter EmitterParameter;
typedef Qevo__Proto__Live__Edit__Particles__CreateEmitter CreateEmitterMessage;

// Reply statuses as numbered on the wire.
enum : int { kOk = 1, kError = 2, kMissingEffect = 2, kTypeMismatch = 7, kRequiresRebuild = 8 };

// Parameter numbers belong to one kind of emitter: complexity is 4 on a simple emitter and 9 on an
// advanced one.
enum SimpleParameter : int32_t { kSimpleComplexity = 4, kSimpleSpeed = 8, kSimpleTexture = 17 };
// Seven advanced parameters that accept curves. The curve test expects one slot in use for each,
// so a change in length changes its counts.
const int32_t kAdvancedCurves[] = {0, 1, 21, 30, 33, 34, 45};

// Writes the low byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
std::vector<uint8_t> word(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Copies the bits with memcpy, since reading a float through an integer pointer is undefined
// behaviour. 9.0f is 0x41100000, so it gives 00 00 10 41.
std::vector<uint8_t> floatBytes(float f)
{
    uint32_t v;
    memcpy(&v, &f, 4);
    return word(v);
}

// A curve value of `keys` keys, each of `value`.
std::vector<uint8_t> curveBytes(uint32_t keys, float value)
{
    // A curve takes 64 bytes: five values from byte 16, five times from 36, the cycles at 56 and
    // the key count at 60. The first 16 bytes stay zero.
    std::vector<uint8_t> c(64, 0);
    // All five places are filled whatever `keys` says, with times 0, 0.25, 0.5, 0.75 and 1. A
    // count of 6 can therefore be written without running past the buffer.
    for (uint32_t k = 0; k < 5; ++k) {
        const std::vector<uint8_t> v = floatBytes(value), t = floatBytes(0.25f * float(k));
        std::copy(v.begin(), v.end(), c.begin() + 16 + 4 * k);
        std::copy(t.begin(), t.end(), c.begin() + 36 + 4 * k);
    }
    const std::vector<uint8_t> cycles = floatBytes(1.0f), count = word(keys);
    std::copy(cycles.begin(), cycles.end(), c.begin() + 56);
    std::copy(count.begin(), count.end(), c.begin() + 60);
    return c;
}

// Works for any generated protobuf-c message, as each holds its header in `base`. The size is
// asked for first because packing writes into the buffer without checking its length.
template <class M>
std::vector<uint8_t> packed(const M& message)
{
    std::vector<uint8_t> out(protobuf_c_message_get_packed_size(&message.base));
    protobuf_c_message_pack(&message.base, out.data());
    return out;
}

class PfxLiveEditTest : public RnParticleTest {
protected:
    // player and target are passed on to later members, so their order of declaration below
    // matters.
    PfxLiveEditTest() : link(&pool, 4u, 1u, 16384u, 16384u), player(pool, QePfxLiveEditSettings()), target(player)
    {
        PackSpec s;
        s.materials = {100};
        s.simple = {simpleRecord(0)};
        s.advanced = {advancedRecord(0, 0, 0)};
        // "mixed" has one simple and one advanced emitter, which become emitters 0 and 1; "one"
        // has a simple emitter only.
        s.effects = {{"mixed", {0}, {0}, {}, 0, 0}, {"one", {0}, {}, {}, 0, 0}};
        EXPECT_EQ(loadPack(s), QE_OK);
        player.activate(pfx.get());
        EXPECT_EQ(server.initialise(&pool, &link, &target, QePfxLiveEditLinkSettings()), QE_OK);
    }
    // The server goes first because it still points at the target and so at the player. The player
    // is deactivated while the particle system of the base class still exists. A test may have
    // deactivated it already, so a second call has to be harmless.
    ~PfxLiveEditTest() override
    {
        server.shutdown();
        player.deactivate();
    }

    // Sends one request and returns its reply's status (0 when no reply of `replyType` came).
    int ask(const char* type, const std::vector<uint8_t>& payload, const char* replyType)
    {
        // QE_OK is expected even for requests that cannot be unpacked: their failure is reported
        // in the reply and not by this call.
        EXPECT_EQ(server.answerRequest(DnetMessageTag::make(type, "t1"), payload.data(), uint32_t(payload.size())),
                  QE_OK);
        DnetMessageTag tag = DnetMessageTag::receiveDefault();
        uint32_t length = 0;
        reply.assign(16384, 0);
        // 0 is not among the statuses the tests expect, so a missing reply fails the caller's
        // comparison.
        if (server.getHandler()->outgoingQueue()->pop(&tag, reply.data(), uint32_t(reply.size()), &length) != QE_OK)
            return 0;
        // Cut to the received length, because a test may go on to unpack the whole reply and extra
        // zeros would break that.
        reply.resize(length);
        EXPECT_TRUE(tag.hasType(replyType)) << type;
        // The reply must carry the request's correlation name, by which a sender matches the two.
        EXPECT_STREQ(tag.correlationName, "t1");
        // Every status reply is field 1, a varint.
        return length >= 2 && reply[0] == 0x08 ? reply[1] : -1;
    }

    int syncEmitter(int32_t emitter, int32_t parameter, int32_t type, const std::vector<uint8_t>& value,
                    bool prototype = true, bool global = false)
    {
        Scope scope = QEVO__PROTO__LIVE__EDIT__PARTICLES__LIVE_LINK_SCOPE__INIT;
        scope.prototype = prototype;
        scope.global = global;
        EmitterParameter p = QEVO__PROTO__LIVE__EDIT__PARTICLES__SYNC_EMITTER_PARAMETER__INIT;
        // The message only points at this array, at the scope and at the value bytes. All of them
        // live until packed() has copied them.
        uint64_t packs[] = {kPack};
        // A prototype edit names no pack; a global one names the pack whose effect is to change.
        p.n_packhashednames = global ? 1 : 0;
        p.packhashednames = packs;
        p.effecthashedname = kEffect;
        p.emitterindex = emitter;
        p.parameter = parameter;
        p.type = type;
        // protobuf-c declares the data pointer without const, but packing only reads through it.
        p.value.data = const_cast<uint8_t*>(value.data());
        p.value.len = value.size();
        p.scope = &scope;
        return ask("q.pfx.syncEmit", packed(p), "r.pfx.syncEmit");
    }

    // The prototype of the effect with a simple emitter (0) and an advanced one (1).
    int syncPrototype()
    {
        Scope scope = QEVO__PROTO__LIVE__EDIT__PARTICLES__LIVE_LINK_SCOPE__INIT;
        scope.prototype = true;
        CreateEmitterMessage emitters[2];
        // protobuf-c stores a repeated message as an array of pointers, so the emitters need this
        // second array.
        CreateEmitterMessage* list[2];
        for (int i = 0; i < 2; ++i) {
            emitters[i] = QEVO__PROTO__LIVE__EDIT__PARTICLES__CREATE_EMITTER__INIT;
            emitters[i].effecthashedname = kEffect;
            emitters[i].emitterindex = i;
            // Complexity 0 makes a simple emitter and 1 an advanced one, so the prototype has the
            // same layout as "mixed".
            emitters[i].complexity = i;
            emitters[i].scope = &scope;
            list[i] = &emitters[i];
        }
        Qevo__Proto__Live__Edit__Particles__SyncPrototypeEffect sync =
            QEVO__PROTO__LIVE__EDIT__PARTICLES__SYNC_PROTOTYPE_EFFECT__INIT;
        sync.effecthashedname = kEffect;
        sync.n_emitters = 2;
        sync.emitters = list;
        return ask("q.pfx.syncProt", packed(sync), "r.pfx.syncProt");
    }

    int play()
    {
        Qevo__Proto__Live__Edit__Particles__PlayPrototypeEffect p = QEVO__PROTO__LIVE__EDIT__PARTICLES__PLAY_PROTOTYPE_EFFECT__INIT;
        p.effecthashedname = kEffect;
        return ask("q.pfx.play", packed(p), "r.pfx.play");
    }

    // The hash goes into a signed protobuf field. The cast keeps its 32 bits, so a negative value
    // here is normal.
    const int32_t kEffect = int32_t(lowerHash("mixed"));
    DnetCore link;
    QePfxLiveEditPlayer player;
    QePfxLiveEditPlayerTarget target;
    QePfxLiveEditManager server;
    // Kept after ask returns, so that a test can read more of the reply than its status.
    std::vector<uint8_t> reply;
};

} // namespace

TEST_F(PfxLiveEditTest, PlayNeedsASyncedPrototype)
{
    // Missing effect and plain error are both 2 on the wire, so the meaning depends on which
    // request was answered.
    EXPECT_EQ(play(), kMissingEffect);
    EXPECT_EQ(syncPrototype(), kOk);
    ASSERT_NE(player.getPrototypeInstance(), nullptr);
    EXPECT_EQ(player.getPrototypeInstance()->emitterCount(), 2u);
    EXPECT_EQ(play(), kOk);
    EXPECT_EQ(player.getPrototypeInstance()->started, 1);
}

// What a parameter edit answers for its number, type and value, and that a refused one changes nothing.
TEST_F(PfxLiveEditTest, ParameterEditsAnswerForTheirTypeAndValue)
{
    ASSERT_EQ(syncPrototype(), kOk);
    // Refers to the live data of the prototype being edited, so each later edit shows through it
    // without another lookup.
    const QeRnSimpleEmitterDesc& simple = player.getPrototypeEdit()->prototype->simple[0];
    // The type says how the bytes are to be read: 1 is an integer, 2 a float and 7 an eight-byte
    // texture id. A wrong type is refused even when the length fits, as with the speed of 9 sent
    // as an integer. Setting complexity to the kind the emitter already has is accepted; the other
    // kind asks for a rebuild.
    struct Case {
        const char* what;
        int32_t parameter, type;
        std::vector<uint8_t> value;
        int status;
    } cases[] = {
        {"complexity 0 on a simple emitter", kSimpleComplexity, 1, word(0), kOk},
        {"complexity 1 on a simple emitter", kSimpleComplexity, 1, word(1), kRequiresRebuild},
        {"a float parameter sent as an integer", kSimpleSpeed, 1, floatBytes(9.0f), kTypeMismatch},
        {"a float two bytes long", kSimpleSpeed, 2, {0x00, 0x41}, kTypeMismatch},
        {"an empty float", kSimpleSpeed, 2, {}, kTypeMismatch},
        {"texture id 0", kSimpleTexture, 7, std::vector<uint8_t>(8, 0), kOk},
        {"no such parameter", 26, 2, floatBytes(1.0f), 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(syncEmitter(0, c.parameter, c.type, c.value), c.status) << c.what;
        EXPECT_EQ(simple.speed, 0.0f) << c.what;
    }
    // The same edit with the right type goes through, which shows that the field can change and
    // that the refusals above kept it at 0.
    EXPECT_EQ(syncEmitter(0, kSimpleSpeed, 2, floatBytes(9.0f)), kOk);
    EXPECT_EQ(simple.speed, 9.0f);
    EXPECT_EQ(syncEmitter(7, kSimpleSpeed, 2, floatBytes(9.0f)), 4) << "no such emitter";
}

TEST_F(PfxLiveEditTest, AdvancedEmittersTakeTheirOwnKinds)
{
    ASSERT_EQ(syncPrototype(), kOk);
    const QeRnAdvancedEmitterDesc& advanced = player.getPrototypeEdit()->prototype->advanced[0];
    // In the spawn block the x offset is at byte 0, the shape number at 24 and the first extent at
    // 32.
    std::vector<uint8_t> spawn(136, 0);
    const std::vector<uint8_t> x = floatBytes(3.0f), shape = word(2), extent = floatBytes(0.5f);
    std::copy(x.begin(), x.end(), spawn.begin());
    std::copy(shape.begin(), shape.end(), spawn.begin() + 24);
    std::copy(extent.begin(), extent.end(), spawn.begin() + 32);
    std::vector<uint8_t> noShape = spawn;
    // The shape is 2 with its low byte first, so clearing this one byte makes it 0.
    noShape[24] = 0;
    // The block cut to 100 bytes still contains the shape and the extent, so only its length can
    // get it refused. The bad blocks come before the good one, and the values are checked after
    // the loop.
    struct Case {
        const char* what;
        int32_t parameter, type;
        std::vector<uint8_t> value;
        int status;
    } cases[] = {
        {"complexity 1 on an advanced emitter", 9, 1, word(1), kOk},
        {"complexity 0 on an advanced emitter", 9, 1, word(0), kRequiresRebuild},
        {"a spawn block without a shape", 8, 6, noShape, kTypeMismatch},
        {"a spawn block cut short", 8, 6, std::vector<uint8_t>(spawn.begin(), spawn.begin() + 100), kTypeMismatch},
        {"a spawn block", 8, 6, spawn, kOk},
        {"the fade end, stored squared", 20, 2, floatBytes(30.0f), kOk},
        {"a curve parameter sent as a float", 0, 2, floatBytes(1.0f), kTypeMismatch},
        {"no such parameter", 46, 2, floatBytes(1.0f), 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(syncEmitter(1, c.parameter, c.type, c.value), c.status) << c.what;
    EXPECT_EQ(advanced.offset.x, 3.0f);
    EXPECT_EQ(advanced.spawnShape, 2u);
    EXPECT_EQ(advanced.shapeExtents[0], 0.5f);
    // An edit of 30 is stored as 30 * 30 = 900, so the field cannot be compared with the value
    // sent.
    EXPECT_EQ(advanced.fadeEndSquared, 900.0f);
}

// Each curve with keys takes one of the emitter's curve slots; going back to one key gives it back.
TEST_F(PfxLiveEditTest, CurvesTakeSlotsAndOneKeyFreesItsSlot)
{
    ASSERT_EQ(syncPrototype(), kOk);
    const QePfxEmitterEditor* editor = player.getPrototypeEdit()->editor(1);
    const QeRnAdvancedEmitterDesc& advanced = player.getPrototypeEdit()->prototype->advanced[0];
    // Three keys need a real curve, so each of the seven parameters takes a slot.
    for (int32_t parameter : kAdvancedCurves)
        EXPECT_EQ(syncEmitter(1, parameter, 5, curveBytes(3, 2.0f)), kOk) << parameter;
    EXPECT_EQ(editor->curvesInUse(), 7u);
    // sizeX is parameter 1, the one edited again below.
    EXPECT_EQ(advanced.sizeX.kind, uint32_t(QE_RN_PROPERTY_CURVE));
    EXPECT_EQ(syncEmitter(1, 1, 5, curveBytes(3, 4.0f)), kOk) << "a curve set again keeps its slot";
    EXPECT_EQ(editor->curvesInUse(), 7u);
    // One key needs no curve: its value, 5, is stored as a constant and the slot is returned,
    // leaving 7 - 1 = 6.
    EXPECT_EQ(syncEmitter(1, 1, 5, curveBytes(1, 5.0f)), kOk);
    EXPECT_EQ(editor->curvesInUse(), 6u);
    EXPECT_EQ(advanced.sizeX.kind, uint32_t(QE_RN_PROPERTY_CONSTANT));
    EXPECT_EQ(advanced.sizeX.constant(), 5.0f);
    // A curve holds at most five keys.
    EXPECT_EQ(syncEmitter(1, 1, 5, curveBytes(6, 1.0f)), kTypeMismatch) << "six keys";
    std::vector<uint8_t> shortCurve = curveBytes(3, 1.0f);
    // The key count starts at byte 60, so this cut removes exactly that and leaves the keys whole.
    shortCurve.resize(60);
    EXPECT_EQ(syncEmitter(1, 1, 5, shortCurve), kTypeMismatch) << "no key count";
    // Neither refused curve took a slot or released one.
    EXPECT_EQ(editor->curvesInUse(), 6u);
}

// A pack's effect is edited in place: every instance of it sees the change. Its curve range is the
// pack's, so curves with keys need a rebuild there.
TEST_F(PfxLiveEditTest, GlobalEditsChangeThePacksEffect)
{
    // Created before the edit, to show that a running instance picks up the change.
    QeRnParticleEffectInstance* playing = pfx->createEffectInstance(pfx->getResources().findPrototypeByName(kPack, "mixed"));
    ASSERT_NE(playing, nullptr);
    EXPECT_EQ(syncEmitter(0, kSimpleSpeed, 2, floatBytes(6.0f), false, true), kOk);
    EXPECT_EQ(playing->getSimpleEmitter(0)->speed, 6.0f);
    EXPECT_EQ(player.getEffectEditCount(), 1u);
    // The same edit is accepted on the prototype. The temporary vector lives until the whole
    // statement ends, so its data pointer stays valid during the call.
    EXPECT_EQ(player.setEmitterParameter(kPack, kEffect, 1, 1, QePfxValue{5, curveBytes(3, 1.0f).data(), 64}),
              QE_PFX_EDIT_REQUIRES_REBUILD);
    // Index 2 is one past the two existing emitters, so the new one is appended.
    EXPECT_EQ(player.createEmitter(kPack, kEffect, 2, QE_PFX_EMITTER_SIMPLE), QE_PFX_EDIT_OK);
    EXPECT_EQ(playing->emitterCount(), 3u) << "the instance was rebuilt with the new emitter";
    EXPECT_EQ(player.createEmitter(99, kEffect, 0, QE_PFX_EMITTER_SIMPLE), QE_PFX_EDIT_OK) << "a pack not held is skipped";
    // Unlike a pack that is not held, an unknown effect in a held pack is an error.
    EXPECT_EQ(player.createEmitter(kPack, int32_t(lowerHash("none")), 0, QE_PFX_EMITTER_SIMPLE), QE_PFX_EDIT_NO_EFFECT);
    EXPECT_EQ(player.removeEmitter(kPack, kEffect, 2), QE_PFX_EDIT_OK);
    EXPECT_EQ(playing->emitterCount(), 2u);
    // The test made this instance itself, so it also gives it back.
    pfx->destroyEffect(playing);
}

TEST_F(PfxLiveEditTest, StatusQueriesAnswerPerEffectInOrder)
{
    typedef Qevo__Proto__Live__Edit__Particles__QueryEffectStatus__Effect Effect;
    // Both queries name the same effect and differ only in the pack, so availability has to be
    // decided per pack.
    uint64_t loaded[] = {kPack}, unloaded[] = {99};
    Effect effects[2] = {QEVO__PROTO__LIVE__EDIT__PARTICLES__QUERY_EFFECT_STATUS__EFFECT__INIT,
                         QEVO__PROTO__LIVE__EDIT__PARTICLES__QUERY_EFFECT_STATUS__EFFECT__INIT};
    effects[0].n_packhashednames = effects[1].n_packhashednames = 1;
    effects[0].packhashednames = loaded;
    effects[1].packhashednames = unloaded;
    effects[0].effecthashedname = effects[1].effecthashedname = kEffect;
    Effect* list[] = {&effects[0], &effects[1]};
    Qevo__Proto__Live__Edit__Particles__QueryEffectStatus query = QEVO__PROTO__LIVE__EDIT__PARTICLES__QUERY_EFFECT_STATUS__INIT;
    query.n_effects = 2;
    query.effects = list;
    ASSERT_EQ(ask("q.pfx.qStatus", packed(query), "r.pfx.qStatus"), kOk);
    // A null allocator selects the protobuf-c default, and the free call below must be given the
    // same one.
    auto* answer = qevo__proto__live__edit__particles__query_effect_status_reply__unpack(nullptr, reply.size(), reply.data());
    ASSERT_NE(answer, nullptr);
    ASSERT_EQ(answer->n_effectstatuses, 2u);
    // The answers are matched to the queries by position, so their order is part of the contract.
    EXPECT_EQ(answer->effectstatuses[0]->hashedeffectname, kEffect);
    EXPECT_TRUE(answer->effectstatuses[0]->isavailable);
    EXPECT_FALSE(answer->effectstatuses[1]->isavailable);
    qevo__proto__live__edit__particles__query_effect_status_reply__free_unpacked(answer, nullptr);
}

// "q.pfx.newEmit" answers with what happened, so the tool knows when its list and the game's differ.
TEST_F(PfxLiveEditTest, NewEmitterAnswersWhetherItWasMade)
{
    ASSERT_EQ(syncPrototype(), kOk);
    Scope scope = QEVO__PROTO__LIVE__EDIT__PARTICLES__LIVE_LINK_SCOPE__INIT;
    scope.prototype = true;
    CreateEmitterMessage e = QEVO__PROTO__LIVE__EDIT__PARTICLES__CREATE_EMITTER__INIT;
    e.effecthashedname = kEffect;
    // The prototype has emitters 0 and 1, so 2 is the next free index and 9 below would leave a
    // gap.
    e.emitterindex = 2;
    e.complexity = 1;
    e.scope = &scope;
    EXPECT_EQ(ask("q.pfx.newEmit", packed(e), "r.pfx.newEmit"), kOk);
    EXPECT_EQ(player.getPrototypeInstance()->emitterCount(), 3u);
    e.emitterindex = 9;
    EXPECT_EQ(ask("q.pfx.newEmit", packed(e), "r.pfx.newEmit"), kError) << "past the emitter list";
    // Index 0 is in range, which leaves the complexity of 2 as the reason for refusal.
    e.emitterindex = 0;
    e.complexity = 2;
    EXPECT_EQ(ask("q.pfx.newEmit", packed(e), "r.pfx.newEmit"), kError) << "no such complexity";
    EXPECT_EQ(player.getPrototypeInstance()->emitterCount(), 3u);
}

// Requests that do not unpack are answered ERROR (MISSING_EFFECT for play) and change nothing; a
// request above the message buffer is refused.
TEST_F(PfxLiveEditTest, MalformedRequestsAreAnsweredAndChangeNothing)
{
    ASSERT_EQ(syncPrototype(), kOk);
    struct Case {
        const char* type;
        const char* replyType;
        std::vector<uint8_t> payload;
    } cases[] = {
        {"q.pfx.syncEmit", "r.pfx.syncEmit", {}},                       // required fields missing
        {"q.pfx.syncEmit", "r.pfx.syncEmit", {0x10, 0x01, 0x32, 0x40}}, // bytes field longer than the message
        {"q.pfx.syncProt", "r.pfx.syncProt", {0x12, 0x05, 0x08}},       // emitter cut short
        {"q.pfx.play", "r.pfx.play", {0x08}},                            // varint without its value
        {"q.pfx.qStatus", "r.pfx.qStatus", {0x0a, 0xff, 0xff, 0xff, 0xff, 0x0f}},
        {"q.pfx.swapComp", "r.pfx.swapComp", {0x52, 0x00}},              // scope without the emitter
        {"q.pfx.delEmit", "r.pfx.delEmit", {0x08, 0x80}},
        {"q.pfx.enable", "r.pfx.enable", {0xff}},
    };
    for (const Case& c : cases) {
        // Play answers missing effect, which has the same number as kError, so one comparison
        // serves all the cases.
        const int status = ask(c.type, c.payload, c.replyType);
        EXPECT_EQ(status, kError) << c.type;
    }
    EXPECT_EQ(player.getPrototypeInstance()->emitterCount(), 2u);
    // One byte more than the link's message buffer. The server is called directly, because ask
    // expects QE_OK from this call.
    std::vector<uint8_t> large(QePfxLiveEditLinkSettings().messageBufferSize + 1, 0);
    EXPECT_EQ(server.answerRequest(DnetMessageTag::make("q.pfx.play", "t2"), large.data(), uint32_t(large.size())),
              QE_EOVERFLOW);
}

// Deactivation gives back the prototype's instance and every pack effect the edits held, so the
// cache can free them; an inactive player answers every request as failed.
TEST_F(PfxLiveEditTest, DeactivationGivesBackWhatTheEditsHeld)
{
    ASSERT_EQ(syncPrototype(), kOk);
    // A global edit, so that the player holds the pack's effect as well as the prototype.
    EXPECT_EQ(syncEmitter(0, kSimpleSpeed, 2, floatBytes(6.0f), false, true), kOk);
    // The one live effect is the prototype's instance, while the prototype counted on the next
    // line is the pack's effect held by the global edit. Both must drop to 0.
    EXPECT_EQ(pfx->getEffectCount(), 1u);
    EXPECT_EQ(pfx->getResources().getPrototypeCount(), 1u);
    player.deactivate();
    EXPECT_EQ(pfx->getEffectCount(), 0u);
    EXPECT_EQ(pfx->getResources().getPrototypeCount(), 0u) << "no reference left on the pack's effect";
    EXPECT_EQ(player.getEffectEditCount(), 0u);
    // The prototype was synced before, so this answer shows that deactivation also dropped it.
    EXPECT_EQ(play(), kMissingEffect);
    EXPECT_EQ(syncPrototype(), kError);
    EXPECT_EQ(syncEmitter(0, kSimpleSpeed, 2, floatBytes(1.0f)), kError) << "player not active";
}
