// The weapons race system: set-up, launches and eviction, the race-flow handlers and the
// console commands.
#include "gameplay/weapons/RaceSystemWeapons.h"
#include "gameplay/pickups/WetWeatherPuddleComponent.h"
#include "gameplay/weapons/DistanceEffectComponent.h"

#include "base/core/QeTrace.h"
#include "compiler/TuningSource.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueDatabase.h"
#include "runtime/source/game_values/GameValueTestFile.h"
#include "support/QeTestPool.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "game_event_structure/Player.h"
#include "gameplay/race/RaceMessageNames.h"
#include "gameplay/weapons/WeaponPool.h"
#include "gameplay/weapons/safetycar/SafetyCarPowerupComponent.h"
#include "gameplay/weapons/types/BalloonPowerupComponent.h"
#include "gameplay/weapons/types/BalloonSplatManager.h"
#include "gameplay/weapons/types/BottleRocketPowerupComponent.h"
#include "gameplay/weapons/types/CorkPowerupComponent.h"
#include "gameplay/weapons/types/OilSplatPowerupComponent.h"
#include "gameplay/weapons/types/RainCloudPowerupComponent.h"
#include "kart/component/Kart.h"
#include "kart/module/KartGameServices.h"
#include "kart/module/KartModule.h"
#include "runtime/source/gameplay/weapons/WeaponTestRig.h"
#include "tasks/console/QeDebugConsole.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace game;
using weapontest::at;
using weapontest::TestWeapon;
using weapontest::WeaponsRig;

namespace {

// Global because the trace hook is a plain function pointer and has no object to carry state. The
// console test clears it before each command, so that one command's output is never judged as
// another's.
std::vector<std::string> g_consoleLines;

// Keeps messages of the "CONSOLE" channel and drops the rest, so unrelated trace output cannot
// upset the line counts. One trailing newline is removed: "abc\n" is stored as "abc", which lets
// the expectations be written without it.
void captureConsole(const char* channel, const char* message)
{
    if (channel != nullptr && std::strcmp(channel, "CONSOLE") == 0) {
        std::string line = message;
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        g_consoleLines.push_back(line);
    }
}

// A ready database holding one tuning source.
struct ValueDatabase {
    // Takes the text through the whole tuning path: parsed into a set, written as a binary value
    // file, read back by the database, then marked ready. The checks are EXPECT because a fatal
    // gtest assertion cannot be used in a constructor.
    explicit ValueDatabase(const std::string& text)
    {
        EXPECT_EQ(database.initialise(&pool, nullptr), qevo::QE_OK);
        qetool::TuningSet set;
        std::string error;
        EXPECT_TRUE(qetool::readTuningSource("weapons", text.data(), text.size(), &set, &error)) << error;
        const std::vector<uint8_t> file = qetool::writeGameValueFile(1, set.values);
        EXPECT_EQ(database.readFile(file.data(), uint32_t(file.size())), qevo::QE_OK);
        database.setReady();
    }
    ~ValueDatabase() { database.shutdown(); }

    // Declared before the database that is initialised with it. Members are destroyed in reverse
    // order, so the pool outlives the database.
    qetest::QeTestPool pool;
    GameValueDatabase database;
};

// Walks the intrusive list through its next pointers; an empty list has a null head and gives 0.
uint32_t factoryCount(const qevo::QeComponentFactoryList& list)
{
    uint32_t n = 0;
    for (const qevo::QeComponentFactory* f = list.getHead(); f != nullptr; f = f->next)
        ++n;
    return n;
}

} // namespace

TEST(RaceSystemWeapons, SetUpNeedsBothPoolsAndRegistersTheWeaponFactories)
{
    EXPECT_STREQ(RaceSystemWeapons::typeInfo.getShortName(), "WeaponSystem");
    {
        // With just the "SYSTEM_MODULES" heap, initialise must fail and leave nothing behind: no
        // factory in the list and no clean-up object. The scope destroys this system before the
        // second one is built.
        gametest::GameSystemTestHeaps heaps;
        heaps.setUp({"SYSTEM_MODULES"});
        qevo::QeComponentFactoryList factories;
        RaceSystemWeapons system;
        system.setMemoryContexts(&heaps.table);
        system.setComponentFactories(&factories);
        EXPECT_EQ(system.initialise(), qevo::QE_EFAULT) << "no \"POWERUP\" pool";
        EXPECT_EQ(factoryCount(factories), 0u);
        EXPECT_EQ(system.getCleanup(), nullptr);
    }
    gametest::GameSystemTestHeaps heaps;
    heaps.setUp({"POWERUP", "SYSTEM_MODULES"});
    // The list is declared before the system it is handed to, so it is still there when the system
    // is destroyed.
    qevo::QeComponentFactoryList factories;
    RaceSystemWeapons system;
    system.setMemoryContexts(&heaps.table);
    system.setComponentFactories(&factories);
    ASSERT_EQ(system.initialise(), qevo::QE_OK);
    EXPECT_EQ(factoryCount(factories), 13u)
        << "ten weapon types, the distance effect, the wet weather's puddle and the track's weapon spawner";
    EXPECT_NE(factories.find("WeaponSpawner"), nullptr);
    EXPECT_EQ(factories.find("WetWeatherPuddle"), factories.findByType(&WetWeatherPuddleComponent::typeInfo));
    // The comparison above would also hold if both look-ups returned null; this line rules that
    // out.
    EXPECT_NE(factories.find("WetWeatherPuddle"), nullptr);
    // A type or factory name of 16 characters or more is known by its first 15.
    EXPECT_EQ(qevo::qeFindTypeInfo("DistanceEffectComponent"), &DistanceEffectComponent::typeInfo);
    // "DistanceEffectComponent" has 23 characters, and its first 15 are "DistanceEffectC". Both
    // spellings must lead to the same type info.
    EXPECT_EQ(qevo::qeFindTypeInfo("DistanceEffectC"), &DistanceEffectComponent::typeInfo);
    EXPECT_NE(factories.find("DistanceEffectC"), nullptr);
    for (const qevo::QeObjectTypeInfo* type :
         {&OilSplatPowerupComponent::typeInfo, &BalloonPowerupComponent::typeInfo, &RainCloudPowerupComponent::typeInfo,
          &BottleRocketPowerupComponent::typeInfo, &CorkPowerupComponent::typeInfo, &SafetyCarPowerupComponent::typeInfo})
        EXPECT_NE(factories.findByType(type), nullptr) << type->getShortName();
    qevo::QeComponentFactory* ricochet = factories.findByType(&RicochetProjectilePowerupComponent::typeInfo);
    ASSERT_NE(ricochet, nullptr);
    qevo::QeGameComponent* made = ricochet->create();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->getTypeInfo()->isA(&WeaponPowerupComponent::typeInfo));
    WeaponPowerupComponent* weapon = static_cast<WeaponPowerupComponent*>(made);
    EXPECT_EQ(weapon->system, &system) << "bound to the system that registered the factory";
    // The kind is set before onActivate because activation files the weapon in the pool of its
    // kind. The free count goes from 0 to 1 here and back to 0 on deactivation.
    weapon->kind = kWeaponRicochetProjectile;
    EXPECT_EQ(weapon->onActivate(), qevo::QE_OK);
    EXPECT_EQ(system.countFree(kWeaponRicochetProjectile), 1u);
    EXPECT_EQ(weapon->onDeactivate(), qevo::QE_OK);
    EXPECT_EQ(system.countFree(kWeaponRicochetProjectile), 0u);
    // The component goes back to the factory that made it, while the system is still running;
    // shutdown comes after it.
    EXPECT_EQ(ricochet->destroy(made), qevo::QE_OK);
    system.shutdown();
}

TEST(RaceSystemWeapons, PoolObjectsComeFromTheirTemplates)
{
    // A rig without arguments starts with no pool objects, so the names recorded by rig.maker come
    // from this test's own calls.
    WeaponsRig rig;
    // No allocation values: nothing is made when the race's objects are spawned.
    rig.system.onGameValuesChanged();
    rig.bus.sendEmpty(raceMessageNames[eRaceSystemPostSpawnerInitialise]);
    EXPECT_TRUE(rig.maker.names.empty());
    EXPECT_EQ(rig.system.getObjectCount(), 0u);

    // Pool objects are requested from the maker by template name, which need not resemble the
    // pool's name: a bubble trap is built from "OilSlick".
    EXPECT_EQ(rig.system.createPoolObjects(kWeaponSafetyCar, 1), qevo::QE_OK);
    EXPECT_EQ(rig.system.createPoolObjects(kWeaponBubbleTrap, 2), qevo::QE_OK);
    // Mirroring affects objects made from now on. The next safety car uses "SafetyCarMirrored",
    // the trap keeps its one template, and the objects already made stay in the pools, so the
    // counts add up to 2 and 3.
    rig.system.setMirroredWorld(true);
    EXPECT_EQ(rig.system.createPoolObjects(kWeaponSafetyCar, 1), qevo::QE_OK);
    EXPECT_EQ(rig.system.createPoolObjects(kWeaponBubbleTrap, 1), qevo::QE_OK);
    const std::vector<std::string> expect = {"SafetyCar", "OilSlick", "OilSlick", "SafetyCarMirrored", "OilSlick"};
    EXPECT_EQ(rig.maker.names, expect);
    EXPECT_EQ(rig.system.countFree(kWeaponSafetyCar), 2u);
    EXPECT_EQ(rig.system.countFree(kWeaponBubbleTrap), 3u);
    // kWeaponTypeCount is one past the last pool, so it must be refused without making anything.
    EXPECT_EQ(rig.system.createPoolObjects(kWeaponTypeCount, 1), qevo::QE_EINVAL);

    rig.bus.sendEmpty(raceMessageNames[eRaceSystemPreSpawnerUninitialise]);
    // The message destroys what was made by hand above: 1 + 2 safety car and trap objects before
    // mirroring and 1 + 1 after it, 5 in all.
    EXPECT_EQ(rig.maker.destroyed, 5u);
    EXPECT_EQ(rig.system.getObjectCount(), 0u);
    EXPECT_EQ(rig.system.countFree(kWeaponSafetyCar), 0u) << "deactivated objects leave their pools";
}

TEST(RaceSystemWeapons, TuningValuesGiveAllocationsDamageAndLives)
{
    // Declared before the rig, so the values exist when the system reads them and are still there
    // while the rig is torn down.
    ValueDatabase values("powerup_limits.defaultallocation.BubbleTrap int 2\n"
                         "powerup_limits.defaultallocation.SafetyCar int 0\n"
                         "weapon_cleanup.Lifetimes.Active.BubbleTrap float 4\n"
                         "weapon_cleanup.Importances.Passive.BottleRocket float 0.5\n"
                         "collection damage WeaponDamage\n"
                         "  record default\n"
                         "    RicochetProjectile float 12\n"
                         "    BubbleTrap float 7\n"
                         "    DRS float 3\n"
                         "  end\n"
                         "end\n");
    WeaponsRig rig;
    rig.system.onGameValuesChanged();
    rig.bus.sendEmpty(raceMessageNames[eRaceSystemPostSpawnerInitialise]);
    // The allocation of 2 bubble traps makes two "OilSlick" objects, while the explicit 0 for
    // safety cars makes none.
    EXPECT_EQ(rig.maker.names, (std::vector<std::string>{"OilSlick", "OilSlick"}));
    EXPECT_EQ(rig.system.countFree(kWeaponBubbleTrap), 2u);
    EXPECT_NE(rig.system.getEffects(), nullptr);

    // The number here is the kind carried by a use request, not the index of a pool. Several kinds
    // can share a pool's damage value, which is why the table uses bare numbers.
    struct Case {
        uint32_t kind;
        float damage;
    };
    // Kinds 0 and 7 both give the ricochet's 12, kinds 4 and 10 the bubble trap's 7, and kind 13
    // the 3 stored under "DRS". The remaining rows have no value in the record and must give 0
    // rather than fail.
    const Case cases[] = {{0, 12.0f}, {7, 12.0f}, {4, 7.0f}, {10, 7.0f}, {13, 3.0f},
                          {1, 0.0f},  {5, 0.0f},  {17, 0.0f}, {18, 0.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(rig.system.getWeaponDamage(c.kind), c.damage) << c.kind;

    rig.system.update(1.0f / 60.0f);
    // The path in the value's name picks the table cell: Lifetimes.Active.BubbleTrap lands in
    // life[active][bubble trap], and Importances.Passive.BottleRocket in
    // importance[passive][bottle rocket].
    EXPECT_FLOAT_EQ(rig.cleanup().tuning.life[kWeaponLifeActive][kWeaponBubbleTrap], 4.0f);
    EXPECT_FLOAT_EQ(rig.cleanup().tuning.importance[kWeaponLifePassive][kWeaponBottleRocket], 0.5f);
    WeaponPowerupComponent* trap = rig.launch(kWeaponBubbleTrap);
    ASSERT_NE(trap, nullptr);
    // A launched weapon's clean-up entry starts with the tuned active life of its type, here 4 s.
    EXPECT_FLOAT_EQ(rig.cleanup().findEntry(*trap)->life, 4.0f);
}

TEST(RaceSystemWeapons, TriggerHappyFiresItsRowFromPlayerZerosKart)
{
    // triggerHappyType selects a row and is not itself a use kind: row 3 produces a bubble trap
    // whose request carries kind 4, as checked at the end.
    ValueDatabase values("weapon_debug.triggerHappyActivate bool true\n"
                         "weapon_debug.triggerHappyDeactivate bool false\n"
                         "weapon_debug.triggerHappyType int 3\n"
                         "weapon_debug.triggerHappyTimer float 0.25\n");
    // Four traps leave room for the two expected shots, so no launch has to evict an earlier one
    // and hide a shot from the in-use count.
    WeaponsRig rig({kWeaponBubbleTrap}, 4);
    rig.system.onGameValuesChanged();
    // The request is not lost when no kart can be found. It stays pending and takes effect in the
    // loop below, once the kart module is set.
    rig.system.update(0.1f);
    EXPECT_FALSE(rig.system.isTriggerHappy()) << "no kart of player 0: the triggers wait";

    qetest::QeTestPool pool;
    KartModule karts;
    ASSERT_EQ(karts.initialiseWithPools(pool, pool), qevo::QE_OK);
    Kart other, mine;
    Player second, first;
    // Player 1's kart is added first and takes slot 0, so player 0's kart sits in slot 1. That
    // shows the kart is chosen by its player's local index, and that ownerPlayer records the slot
    // instead.
    second.setLocalIndex(1);
    first.setLocalIndex(0);
    other.setPlayer(&second);
    mine.setPlayer(&first);
    uint32_t index = 0;
    ASSERT_EQ(karts.addKart(&other, &index), qevo::QE_OK);
    ASSERT_EQ(karts.addKart(&mine, &index), qevo::QE_OK);
    rig.system.setKartModule(&karts);

    // Frames of 0.1 s pass the 0.25 s timer every third frame: one bubble trap (kind 4) a time.
    std::vector<int> shots;
    for (int frame = 0; frame < 8; ++frame) {
        // A shot is recognised by the in-use count growing across one update. After frames 0, 1
        // and 2 the timer has seen 0.1, 0.2 and 0.3 s, and 0.3 is the first to pass 0.25. The next
        // shot comes on frame 5, and a third would fall on frame 8, just after the loop.
        const uint32_t before = rig.system.countInUse(kWeaponBubbleTrap);
        rig.system.update(0.1f);
        if (rig.system.countInUse(kWeaponBubbleTrap) > before)
            shots.push_back(frame);
    }
    EXPECT_TRUE(rig.system.isTriggerHappy());
    // The system writes the activate value back to false in the database, so it acts as a one-shot
    // trigger while isTriggerHappy holds the lasting state.
    EXPECT_FALSE(getGameValue("weapon_debug.triggerHappyActivate")->asBool()) << "consumed";
    EXPECT_EQ(shots, (std::vector<int>{2, 5}));
    const WeaponPowerupComponent* shot = rig.system.getInUse(kWeaponBubbleTrap, 0);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->getUseRequest().user, &mine);
    EXPECT_EQ(shot->getUseRequest().kind, 4u);
    EXPECT_EQ(shot->ownerPlayer, 1u) << "the kart's slot";
    // The module was given the addresses of these local karts, so they are taken out before it
    // shuts down and before they go out of scope.
    karts.removeKart(&mine);
    karts.removeKart(&other);
    karts.shutdown();
}

TEST(RaceSystemWeapons, AFullPoolEvictsPassiveBeforeActiveAndLeastImportantFirst)
{
    WeaponsRig rig({kWeaponRicochetProjectile}, 3);
    WeaponCleanupTuning& tuning = rig.cleanup().tuning;
    // Life and importance are the same for both states, so the evictions below are decided by
    // state and distance alone and not by the tuning.
    tuning.life[kWeaponLifeActive][kWeaponRicochetProjectile] = 10.0f;
    tuning.life[kWeaponLifePassive][kWeaponRicochetProjectile] = 10.0f;
    tuning.importance[kWeaponLifeActive][kWeaponRicochetProjectile] = 1.0f;
    tuning.importance[kWeaponLifePassive][kWeaponRicochetProjectile] = 1.0f;
    WeaponPowerupComponent* near = rig.launch(kWeaponRicochetProjectile, 0);
    WeaponPowerupComponent* far = rig.launch(kWeaponRicochetProjectile, 1);
    WeaponPowerupComponent* middle = rig.launch(kWeaponRicochetProjectile, 2);
    ASSERT_TRUE(near && far && middle);
    EXPECT_NE(near->handle, far->handle);
    near->setPosition(at(1.0f));
    far->setPosition(at(50.0f));
    middle->setPosition(at(10.0f));
    // Rates the three weapons against one kart at the origin. At distances of 1, 50 and 10 m, the
    // one at 50 m becomes the least important.
    rig.visitAll({at(0.0f)});

    // Every weapon alive and in use: the least important active one goes and is reused.
    WeaponPowerupComponent* again = rig.launch(kWeaponRicochetProjectile, 5);
    // The launch hands back the very object it evicted. The log shows the order: one kill, then a
    // second launch, now under player 5.
    EXPECT_EQ(again, far);
    EXPECT_TRUE(again->isActive());
    EXPECT_EQ(again->ownerPlayer, 5u);
    EXPECT_EQ(static_cast<TestWeapon*>(far)->log.kills, 1u);
    EXPECT_EQ(static_cast<TestWeapon*>(far)->log.launches, 2u);

    // A passive weapon goes first, however important it is.
    rig.visitAll({at(0.0f)});
    // Gives the weapon nearest the kart a passive life of 5 s. The visit that follows recomputes
    // its importance from the new state.
    rig.cleanup().setLife(*near, 5.0f);
    rig.visitAll({at(0.0f)});
    // Guards the point of the test: near outranks middle, so if importance alone decided, middle
    // would go first.
    ASSERT_GT(rig.cleanup().findEntry(*near)->importance, rig.cleanup().findEntry(*middle)->importance);
    EXPECT_EQ(rig.launch(kWeaponRicochetProjectile, 6), near);
    EXPECT_TRUE(middle->isActive());

    // Nothing evictable (no kart to rate against): the launch fails.
    rig.visitAll({});
    // With no karts the importances become infinite, and an entry rated so is not evicted. The
    // launch returns null and leaves the three weapons in use.
    EXPECT_EQ(rig.launch(kWeaponRicochetProjectile, 7), nullptr);
    EXPECT_EQ(rig.system.countInUse(kWeaponRicochetProjectile), 3u);
    EXPECT_EQ(rig.launch(kWeaponTypeCount), nullptr);

    // A weapon whose life ended is collected before anything is evicted.
    middle->kill();
    // The earlier visit without karts still blocks eviction, so this launch can succeed only by
    // collecting the weapon that was just killed.
    EXPECT_EQ(rig.launch(kWeaponRicochetProjectile, 8), middle);
    // The look-up needs both the owner and the handle to match: the same handle under player 9
    // finds nothing.
    EXPECT_EQ(rig.system.findWeapon(8, middle->handle), middle);
    EXPECT_EQ(rig.system.findWeapon(9, middle->handle), nullptr);
}

TEST(RaceSystemWeapons, AnUpdateReturnsEndedWeaponsToTheirPool)
{
    WeaponsRig rig({kWeaponRainCloud}, 3);
    WeaponPowerupComponent* a = rig.launch(kWeaponRainCloud, 0);
    WeaponPowerupComponent* b = rig.launch(kWeaponRainCloud, 1);
    WeaponPowerupComponent* c = rig.launch(kWeaponRainCloud, 2);
    // The weapons on either side of the survivor are ended, so the update has to remove entries
    // around one that stays.
    a->kill();
    c->kill();
    rig.system.update(1.0f / 60.0f);
    EXPECT_EQ(rig.system.countInUse(kWeaponRainCloud), 1u);
    // The survivor, launched second, is now at index 0: the in-use list closes its gaps.
    EXPECT_EQ(rig.system.getInUse(kWeaponRainCloud, 0), b);
    EXPECT_EQ(rig.system.countFree(kWeaponRainCloud), 2u);
    EXPECT_EQ(a->ownerPlayer, 0u) << "the use stays with the weapon until it is launched again";
}

TEST(RaceSystemWeapons, ADepartedPeerLosesOnlyItsWeapons)
{
    WeaponsRig rig({kWeaponHomingProjectile, kWeaponBalloon}, 2);
    // This machine is the host with peer id 1. The last argument of the launches below is the
    // owning peer, so one weapon is its own and two belong to peer 2.
    rig.system.setNetworkSession(network::kNetworkRoleHost, 1);
    WeaponPowerupComponent* mine = rig.launch(kWeaponHomingProjectile, 0, 1);
    WeaponPowerupComponent* theirs = rig.launch(kWeaponHomingProjectile, 3, 2);
    WeaponPowerupComponent* theirBalloon = rig.launch(kWeaponBalloon, 3, 2);
    // The first member is the message header and the 2 is the peer that left.
    NetPeerDisconnectedMessage message = {{0, 0}, 2};
    rig.bus.send(&message.header, "NetPeerDisconnected", sizeof(message));
    EXPECT_TRUE(mine->isActive());
    EXPECT_FALSE(theirs->isActive());
    EXPECT_FALSE(theirBalloon->isActive());
    // The lost weapon also leaves the clean-up's list; the entry that remains is the host's own.
    EXPECT_EQ(rig.cleanup().getEntryCount(kWeaponHomingProjectile), 1u);
}

TEST(RaceSystemWeapons, RestartAndPodiumReturnEveryWeapon)
{
    // Both messages return the weapons but differ in what else they touch. A restart also clears
    // splats and resets the kart state, while the podium leaves both alone. A new rig per message
    // starts the reset count at 0.
    for (uint32_t message : {uint32_t(eRaceFlowRestart), uint32_t(eRaceFlowPodiumBegin)}) {
        WeaponsRig rig({kWeaponRicochetProjectile, kWeaponRainCloud}, 2);
        WeaponPowerupComponent* a = rig.launch(kWeaponRicochetProjectile);
        WeaponPowerupComponent* b = rig.launch(kWeaponRainCloud);
        rig.system.getSplatManager()->splat(4, 3.0f);
        rig.bus.sendEmpty(raceMessageNames[message]);
        EXPECT_FALSE(a->isActive() || b->isActive()) << raceMessageNames[message];
        EXPECT_EQ(rig.system.countInUse(kWeaponRicochetProjectile) + rig.system.countInUse(kWeaponRainCloud), 0u);
        EXPECT_EQ(rig.system.countFree(kWeaponRicochetProjectile), 2u);
        EXPECT_EQ(rig.cleanup().getEntryCount(kWeaponRicochetProjectile), 0u);
        // The splat was given 3 s and no update has run, so it can be gone only because the
        // message cleared it.
        EXPECT_EQ(rig.system.getSplatManager()->isSplatted(4), message == eRaceFlowPodiumBegin);
        EXPECT_EQ(rig.system.getKartState().resets, message == eRaceFlowRestart ? 1u : 0u);
    }
}

TEST(RaceSystemWeapons, TheSplatResetClearsEveryScreen)
{
    WeaponsRig rig;
    BalloonSplatManager& splats = *rig.system.getSplatManager();
    for (uint32_t player : {0u, 5u, 11u})
        splats.splat(player, 2.0f);
    // Uses up 0.5 s of the 2 s, so the splats are still showing when the reset arrives and have
    // not simply run out.
    rig.system.update(0.5f);
    EXPECT_TRUE(splats.isSplatted(5));
    rig.bus.sendEmpty(raceMessageNames[eRaceFlowFinished]);
    for (uint32_t player = 0; player < BalloonSplatManager::kPlayers; ++player)
        EXPECT_FALSE(splats.isSplatted(player)) << player;
    splats.splat(5, 2.0f);
    // The full 2 s rather than the 1.5 s that were left shows that the reset dropped the old time
    // as well as hiding the splat.
    EXPECT_FLOAT_EQ(splats.getSplatTime(5), 2.0f) << "a fresh splat";
}

TEST(RaceSystemWeapons, ConsoleCommandsTrackAndCleanWeapons)
{
    // The console is shared by the whole process and may have been started already, so it is
    // initialised only when needed.
    if (!qevo::QeDebugConsole::isInitialised()) {
        ASSERT_EQ(qevo::QeDebugConsole::initialise(), qevo::QE_OK);
    }
    WeaponsRig rig({kWeaponBubbleTrap, kWeaponSafetyCar}, 2);
    // The previous hook is kept and put back at the end, so that later output does not keep
    // landing in g_consoleLines.
    const qevo::QeTraceHook previous = qevo::qeSetTraceHook(&captureConsole);
    struct Case {
        const char* line;
        qevo::QEerrno result;
        const char* printed; // null: nothing
    };
    // Weapon types are matched by template name without regard to case. "oilslick" is therefore
    // accepted for the bubble trap pool, while "bubbletrap" is refused. The rows run in order on
    // one system, so tracking left by one row carries into the next.
    const Case cases[] = {
        {"weapons_debug_camera oilslick enable", qevo::QE_OK,
         "Enabling tracking of weapon type \"OilSlick\" by debug camera"},
        {"weapons_debug_camera SAFETYCAR 1", qevo::QE_OK,
         "Enabling tracking of weapon type \"SafetyCar\" by debug camera"},
        {"weapons_debug_camera safetycar 0", qevo::QE_OK,
         "Disabling tracking of weapon type \"SafetyCar\" by debug camera"},
        {"weapons_debug_camera bubbletrap enable", qevo::QE_EDOOFUS, "Invalid weapon type \"bubbletrap\""},
        // The console folds "Enable" to the pick "enable" before the command sees it.
        {"weapons_debug_camera oilslick Enable", qevo::QE_OK,
         "Enabling tracking of weapon type \"OilSlick\" by debug camera"},
        {"weapons_debug_camera oilslick", qevo::QE_EDOOFUS, nullptr},
    };
    for (const Case& c : cases) {
        g_consoleLines.clear();
        EXPECT_EQ(qevo::QeDebugConsole::execute(c.line), c.result) << c.line;
        if (c.printed != nullptr) {
            ASSERT_EQ(g_consoleLines.size(), 1u) << c.line;
            EXPECT_EQ(g_consoleLines[0], c.printed);
        } else {
            // The command without its last argument fails without printing a console line.
            EXPECT_TRUE(g_consoleLines.empty()) << c.line;
        }
    }
    // The state left by the table: oil slick tracking was enabled and never disabled, while the
    // safety car was enabled and then disabled.
    EXPECT_TRUE(rig.system.isDebugCameraTracking(kWeaponBubbleTrap));
    EXPECT_FALSE(rig.system.isDebugCameraTracking(kWeaponSafetyCar));

    WeaponPowerupComponent* trap = rig.launch(kWeaponBubbleTrap);
    WeaponPowerupComponent* car = rig.launch(kWeaponSafetyCar);
    WeaponPowerupComponent* untracked = rig.launch(kWeaponSafetyCar);
    rig.cleanup().remove(*untracked); // a weapon without an entry is not the command's
    EXPECT_EQ(qevo::QeDebugConsole::execute("wep_clean"), qevo::QE_OK);
    EXPECT_FALSE(trap->isActive() || car->isActive());
    EXPECT_TRUE(untracked->isActive());
    qevo::qeSetTraceHook(previous);
}

// The kart side (the incoming-weapon warning, hit damage) reads the pools through the queries the
// running system answers: live weapons only, and nothing once the system is gone.
TEST(RaceSystemWeapons, TheKartSideSeesTheLiveWeaponsOfAPoolWhileTheSystemRuns)
{
    {
        WeaponsRig rig({kWeaponHomingProjectile}, 3);
        WeaponPowerupComponent* a = rig.launch(kWeaponHomingProjectile, 0);
        WeaponPowerupComponent* b = rig.launch(kWeaponHomingProjectile, 1);
        a->setPosition(qevo::QeVector4{4.0f, 0.0f, 2.0f, 1.0f});
        // A queued kill has not been carried out yet, but the query already leaves the weapon out,
        // so one of the two launched weapons is reported.
        b->queueKill(); // dying in this step: no longer a threat
        KartWeaponInUse seen[4] = {};
        ASSERT_EQ(weaponsInUseOfPool(kWeaponHomingProjectile, seen, 4), 1u);
        EXPECT_EQ(seen[0].weapon, a);
        EXPECT_EQ(seen[0].position.x, 4.0f);
        // The third argument is the room in the array; the result is the number of records written
        // and not the number of live weapons.
        EXPECT_EQ(weaponsInUseOfPool(kWeaponHomingProjectile, seen, 0), 0u) << "room for none";
        EXPECT_EQ(weaponsInUseOfPool(kWeaponTypeCount, seen, 4), 0u) << "a pool past the last";
    }
    KartWeaponInUse seen[4] = {};
    // Destroying the rig withdraws the queries. The free function must then answer 0 instead of
    // calling through a null pointer.
    EXPECT_EQ(getWeaponPoolQueries(), nullptr);
    EXPECT_EQ(weaponsInUseOfPool(kWeaponHomingProjectile, seen, 4), 0u);
}
