// The showroom's spawn points as the driver select drives them: what is shown follows the bound
// index while active, at the scene element's world place; a kart is recorded for its player only
// below slot 12; requests wait for a spawned set; deactivation hands the set back.
#include "ui/controls/SpawnPoint.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/elements/QeUIElementKinds.h"
#include "base/core/maths/QeVector.h"
#include "gameplay/spawning/KartSpawnSystem.h"
#include "runtime/source/ui/controls/FrontEndRig.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qevo;

namespace {

// What the game was asked, one line a call.
struct ShowroomGame {
    std::vector<std::string> calls;
    game::SpawnedSet set = {};
    bool held = true; // false once the game has let every set go, as a race's end does
    int32_t localIndex[12] = {-1, -1, -1, 1, -1, -1, -1, -1, -1, -1, -1, -1};
    float lastX = 0.0f, lastY = 0.0f;

    static ShowroomGame& of(void* context) { return *static_cast<ShowroomGame*>(context); }
    ui::SpawnPointServices services()
    {
        ui::SpawnPointServices s;
        s.context = this;
        s.show = [](void* c, ui::SpawnPointServices::Kind kind, uint32_t index, const QeMatrix4& at,
                    game::SpawnedSet* given) -> game::SpawnedSet* {
            ShowroomGame& g = of(c);
            const char* names[] = {"driver", "head", "kart"};
            g.calls.push_back(std::string("show ") + names[kind] + " " + std::to_string(index) +
                              (given == nullptr ? " new" : " same"));
            g.lastX = at.row[3].x;
            g.lastY = at.row[3].y;
            g.set.objects[game::SPAWN_KART] = 100 + index;
            return &g.set;
        };
        s.despawn = [](void* c, game::SpawnedSet&) { of(c).calls.push_back("despawn"); };
        s.holds = [](void* c, const game::SpawnedSet* set, uint32_t serial) {
            return of(c).held && set == &of(c).set && serial == 7;
        };
        s.serialOf = [](void*, const game::SpawnedSet&) { return uint32_t(7); };
        s.setAnimation = [](void* c, game::SpawnedSet&, uint32_t character, bool ready, int32_t idle) {
            of(c).calls.push_back("animate " + std::to_string(character) + (ready ? " ready " : " waiting ") +
                                  std::to_string(idle));
        };
        s.sendRequest = [](void* c, game::SpawnedSet&, int32_t request) {
            of(c).calls.push_back("request " + std::to_string(request));
        };
        s.localIndexOf = [](void* c, uint32_t slot) { return slot < 12 ? of(c).localIndex[slot] : -1; };
        s.recordFrontEndKart = [](void* c, uint32_t slot, const game::SpawnedSet& set) {
            of(c).calls.push_back("record " + std::to_string(slot) + " " + std::to_string(set.objects[game::SPAWN_KART]));
        };
        s.selectFrontEndScene = [](void* c, int32_t preset) { of(c).calls.push_back("scene " + std::to_string(preset)); };
        return s;
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
};

// A source whose object for a local index is 10 plus the index.
class ByLocalIndex final : public QeUIDataSource {
public:
    const char* typeName() const override { return "ByLocalIndex"; }
    void getObject(uint32_t* out, QeUIDataBinding&, uint32_t context) override { *out = 10 + context; }
};

using ShowroomCalls = std::vector<std::string>;

// The elements' owner: their child arrays come from the test's pool.
class ShowroomOwner final : public QeUIOwner {
public:
    explicit ShowroomOwner(QeIAllocPool& pool) : pool(pool) {}
    QeIAllocPool& getAllocator() override { return pool; }
    QeIAllocPool& getStringPool() override { return pool; }
    QeUISystem* getSystem() override { return nullptr; }

private:
    QeIAllocPool& pool;
};

class Showroom : public uitest::FrontEndRig {
protected:
    void SetUp() override
    {
        FrontEndRig::SetUp();
        ASSERT_EQ(qeUIBoundDataRegistry().add("showroom_index", &index, sizeof(index)), QE_OK);
        binding = qeUIBoundDataRegistry().getBinding("showroom_index", nullptr);
        ASSERT_NE(binding, nullptr);
        // The pedestal at (2, -1) under a stage moved by (0.5, 0.25): the world place is (2.5, -0.75).
        QeMatrix4 m;
        qeMatrixIdentity(&m);
        m.row[3] = QeVector4{0.5f, 0.25f, 0.0f, 1.0f};
        stage.setTransform(m);
        m.row[3] = QeVector4{2.0f, -1.0f, 0.0f, 1.0f};
        pedestal.setTransform(m);
        ASSERT_EQ(stage.attachChild(&pedestal), QE_OK);
        ASSERT_EQ(pedestal.bindElementId(kPedestal), QE_OK);
    }
    void TearDown() override
    {
        binding->setMarshal(nullptr, nullptr);
        qeUIBoundDataRegistry().remove("showroom_index");
        pedestal.destroy();
        stage.release(); // the child array
        FrontEndRig::TearDown();
    }
    ui::SpawnPoint* point(const char* type, bool dataIndex, bool placed = true)
    {
        auto* made = make<ui::SpawnPoint>();
        if (made == nullptr)
            return nullptr;
        made->configure(game.services());
        made->setSpawnType(type);
        made->setDataIndex(dataIndex);
        EXPECT_EQ(made->setBoundData(binding, 0), QE_OK);
        if (placed) {
            EXPECT_EQ(made->bindElementId(kPedestal), QE_OK);
        }
        return made;
    }
    // A signal carrying the integer `key` (and the flag "ready" when `ready` is 0 or 1).
    void sendWith(QeUINodeBase& to, const char* signal, const char* key, int32_t value, int32_t ready = -1)
    {
        const uint32_t ids[] = {qeUIHashName(key), qeUIHashName("ready")};
        const QeUIAttributeType types[] = {QeUIAttributeType::ui32, QeUIAttributeType::boolean};
        const uint32_t count = ready < 0 ? 1 : 2;
        uint8_t* attributes = nullptr;
        ASSERT_EQ(qeUIBuildAttributes(module.getAllocator(), ids, types, count, &attributes), QE_OK);
        ASSERT_EQ(qeUISetAttribute(attributes, ids[0], types[0], &value), QE_OK);
        if (ready >= 0) {
            const uint8_t on = uint8_t(ready);
            ASSERT_EQ(qeUISetAttribute(attributes, ids[1], types[1], &on), QE_OK);
        }
        QeUIPin pin;
        pin.set(qeUIHashName(signal), to.getId());
        pin.attributes = attributes;
        to.onLinkEvent(pin, nullptr, &to, 0);
        pin.attributes = nullptr;
        module.getAllocator().deallocate(attributes);
    }

    static constexpr uint32_t kPedestal = qeUIHashName("showroom_pedestal");
    uint32_t index = 5;
    QeUIDataBinding* binding = nullptr;
    qetest::QeTestPool elementPool;
    ShowroomOwner elementOwner{elementPool};
    QeUIGenericElement stage{&elementOwner};
    QeUIGenericElement pedestal{&elementOwner};
    ShowroomGame game;
};

} // namespace

// With "data_index" the bound number is the index: a new value replaces the kart in the same
// set, an unchanged one shows nothing again; slot 12 records no player, slot 2 does.
TEST_F(Showroom, AKartFollowsTheBoundIndexAndIsRecordedOnlyForAPlayerSlot)
{
    ui::SpawnPoint* kart = point("kart", true);
    ASSERT_NE(kart, nullptr);
    kart->update(0.016f);
    EXPECT_EQ(game.take(), ShowroomCalls{}) << "inactive";
    sendWith(*kart, "activate", "playerId", 12);
    kart->update(0.016f);
    EXPECT_EQ(game.take(), ShowroomCalls{"show kart 5 new"}) << "playerId 12: shown, recorded for no player";
    EXPECT_FLOAT_EQ(game.lastX, 2.5f) << "at the element's world place";
    EXPECT_FLOAT_EQ(game.lastY, -0.75f);
    kart->update(0.016f);
    EXPECT_EQ(game.take(), ShowroomCalls{}) << "the same index is not shown again";
    index = 7;
    kart->update(0.016f);
    EXPECT_EQ(game.take(), ShowroomCalls{"show kart 7 same"});
    sendWith(*kart, "activate", "playerId", 2);
    kart->update(0.016f);
    EXPECT_EQ(game.take(), (ShowroomCalls{"show kart 7 same", "record 2 107"})) << "activation shows the index again";
    send(*kart, "deactivate");
    EXPECT_EQ(game.take(), ShowroomCalls{"despawn"});
    index = 3;
    kart->update(0.016f);
    EXPECT_EQ(game.take(), ShowroomCalls{}) << "inactive again";
    EXPECT_EQ(kart->getSpawned(), nullptr);
    destroy(kart);
}

// Without "data_index" the source is asked for the local index of the activation's player; a
// slot without a local player, or past the slots, shows nothing.
TEST_F(Showroom, ADriverShowsWhatTheSourceGivesForItsPlayersLocalIndex)
{
    ByLocalIndex source;
    binding->setMarshal(&source, nullptr);
    ui::SpawnPoint* driver = point("driver", false);
    ASSERT_NE(driver, nullptr);
    const struct {
        int32_t playerId;
        ShowroomCalls expected;
    } cases[] = {
        {0, {}},  // no local player in slot 0
        {12, {}}, // past the slots
        {3, {"show driver 11 new", "animate 11 ready 3"}}, // local index 1: 10 + 1
    };
    for (const auto& c : cases) {
        sendWith(*driver, "activate", "playerId", c.playerId, 1);
        driver->update(0.016f);
        EXPECT_EQ(game.take(), c.expected) << c.playerId;
    }
    destroy(driver);
    EXPECT_EQ(game.take(), ShowroomCalls{"despawn"}) << "a destroyed point hands its set back";
}

TEST_F(Showroom, ARequestWaitsForTheSetAndTheSceneSwitchesItsSetUp)
{
    ui::SpawnPoint* head = point("head", true);
    ASSERT_NE(head, nullptr);
    sendWith(*head, "play", "requestID", 4);
    EXPECT_EQ(head->getPendingRequest(), 4);
    EXPECT_EQ(game.take(), ShowroomCalls{});
    send(*head, "activate");
    head->update(0.016f);
    EXPECT_EQ(game.take(), (ShowroomCalls{"show head 5 new", "animate 5 waiting -1", "request 4"}));
    EXPECT_EQ(head->getPendingRequest(), -1);
    send(*head, "play");
    EXPECT_EQ(game.take(), ShowroomCalls{"request 0"}) << "no requestID: request 0, at once with a set";
    send(*head, "set_career");
    send(*head, "set_driver");
    EXPECT_EQ(game.take(), (ShowroomCalls{"scene 2", "scene 1"}));
    destroy(head);
    game.take();

    ui::SpawnPoint* unplaced = point("kart", true, false);
    ASSERT_NE(unplaced, nullptr);
    send(*unplaced, "activate");
    unplaced->update(0.016f);
    EXPECT_EQ(game.take(), ShowroomCalls{}) << "no scene element, nothing shown";
    destroy(unplaced);
}

// The game lets its sets go at a race's end: a point still showing one neither despawns it nor
// shows into it again, but starts a new set; handed back at release, the new one is despawned.
TEST_F(Showroom, ASetTheGameLetGoIsNeitherDespawnedNorShownIntoAgain)
{
    ui::SpawnPoint* kart = point("kart", true);
    ASSERT_NE(kart, nullptr);
    sendWith(*kart, "activate", "playerId", 12);
    kart->update(0.016f);
    EXPECT_EQ(game.take(), ShowroomCalls{"show kart 5 new"});
    game.held = false;
    index = 6;
    kart->update(0.016f);
    EXPECT_EQ(game.take(), ShowroomCalls{"show kart 6 new"}) << "the let-go set is not the point's any more";
    game.held = false;
    send(*kart, "deactivate");
    EXPECT_EQ(game.take(), ShowroomCalls{}) << "nothing of the game's to despawn";
    EXPECT_EQ(kart->getSpawned(), nullptr);
    game.held = true;
    sendWith(*kart, "activate", "playerId", 12);
    kart->update(0.016f);
    EXPECT_EQ(game.take(), ShowroomCalls{"show kart 6 new"});
    destroy(kart);
    EXPECT_EQ(game.take(), ShowroomCalls{"despawn"}) << "a held set goes back at release";
}
