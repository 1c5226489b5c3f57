// Trio definitions and their hand-out to the karts.
#include "gameplay/spawning/TrioDefinitionSystem.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/QeTrace.h"
#include "base/core/hashing/QeMd5.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeStringUtil.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "gameplay/FileManager.h"
#include "gameplay/GameModule.h"
#include "gameplay/LoadingSet.h"
#include "gameplay/players/PlayerSystems.h"
#include "gameplay/presentation/LoadingSteps.h"
#include "kart/component/Kart.h"

#include <cstring>

namespace game {

using namespace qevo;

// Loads trio records from the game values, queues the asset groups that the players in the game
// need, and copies a record into each of their karts. onGameValuesChanged fills the record array,
// queueTrioAssetGroups reads it by the players' trioIndex, and handOutTrios, run by a message,
// reads it by the trioOfSlot entries. Both look records up through recordFor, which falls back to
// current. The pointers in current and trioForSlot lead into the array, while the karts hold
// copies that outlive it.
const QeObjectTypeInfo TrioDefinitionSystem::typeInfo("TrioDefinitionSystem", "TrioDefinitionSystem",
                                                      &GameSubsystem::typeInfo);
static const GameSubsystemPool s_trioPools[] = {{"UPDATE", "PLAYERS"}};
const GameSubsystemPools TrioDefinitionSystem::pools = {s_trioPools, 1};

// In the order of the subscriptions array: the first message runs handOutTrios, the second has a
// handler that does nothing.
static const char* const kMessages[2] = {"RACE_SYSTEM_POST_SPAWNER_INITIALISE", "RACE_SYSTEM_PRE_SPAWNER_UNINITIALISE"};

TrioDefinitionSystem::TrioDefinitionSystem()
{
    for (int32_t& trio : neededTrios)
        trio = -1;
    active = 1;
}

TrioDefinitionSystem::~TrioDefinitionSystem()
{
    // The first subscription is bound to this object, so it has to be cancelled before the object
    // goes.
    for (MessageSubscription& subscription : subscriptions)
        subscription.cancel();
    freeRecords();
}

const QeObjectTypeInfo* TrioDefinitionSystem::getType() const
{
    return &typeInfo;
}

void TrioDefinitionSystem::attach(QeIAllocPool& recordPool, PlayerSystem* playerSystem)
{
    pool = &recordPool;
    players = playerSystem;
}

QEerrno TrioDefinitionSystem::initialise()
{
    QeIAllocPool* taken = nullptr;
    QEerrno err = takePools(pools, &taken);
    if (err != QE_OK)
        return err;
    pool = taken;
    MessageSystem* bus = MessageSystem::getInstance();
    // An id other than 0 means that the first subscription is already in place, so it is not bound
    // again. A failed subscribe is only traced and initialise still succeeds.
    if (bus != nullptr && subscriptions[0].id == 0) {
        subscriptions[0].bind<TrioDefinitionSystem, &TrioDefinitionSystem::handOutTrios>(this);
        subscriptions[1].handler = [](void*, const GameMessageHeader*) {};
        for (uint32_t i = 0; i < 2; ++i)
            if (bus->subscribe(kMessages[i], &subscriptions[i]) != QE_OK)
                qeTrace("TrioDefinitionSystem: cannot subscribe to %s\n", kMessages[i]);
    }
    return QE_OK;
}

void TrioDefinitionSystem::onGameValuesChanged()
{
    // Without an owner the players given to attach stay in use.
    if (owner != nullptr)
        players = owner->getPlayerSystem();
    if (loadDefinitions() != QE_OK)
        qeTrace("TrioDefinitionSystem: no memory for the trio records\n");
    debugText = getGameValue("trios.assetLoaderDebugTextOn") != nullptr &&
                getGameValue("trios.assetLoaderDebugTextOn")->asBool();
}

void TrioDefinitionSystem::freeRecords()
{
    if (records != nullptr && pool != nullptr)
        pool->deallocate(records);
    // Count and current are reset along with the array, so recordFor gives null and getRecord
    // finds no index in range until the next load.
    records = nullptr;
    count = 0;
    current = nullptr;
    loaded = false;
}

static void copyText(const GameValueCollection& record, const char* field, char* out, uint32_t size)
{
    // A missing field, or one without text, still writes an empty string. The caller's iaid buffer
    // depends on this, as it is not initialised.
    const GameValue* value = record.findValue(field);
    const char* text = value != nullptr ? value->asText() : nullptr;
    qeStringCopy(out, text != nullptr ? text : "", size);
}

static int32_t readInt(const GameValueCollection& record, const char* field)
{
    const GameValue* value = record.findValue(field);
    return value != nullptr ? value->asInt() : 0;
}

QEerrno TrioDefinitionSystem::loadDefinitions()
{
    freeRecords();
    if (pool == nullptr)
        return qeSetErrno(QE_EFAULT);
    const GameValue* countValue = getGameValue("trios._TrioDefinition_instancecount_");
    // A missing, zero or negative count allocates nothing and skips the loop; the load still
    // succeeds, with current left null.
    const int32_t total = countValue != nullptr ? countValue->asInt() : 0;
    if (total > 0) {
        records = static_cast<TrioDefinition*>(pool->allocate(uint32_t(total) * sizeof(TrioDefinition), 8));
        if (records == nullptr)
            return qeSetErrno(QE_ENOMEM);
        // The memory is raw and no constructor runs, so zeroing gives each record a defined start.
        memset(records, 0, uint32_t(total) * sizeof(TrioDefinition));
        // Set only once the array exists, so a failed allocation leaves a count of 0.
        count = uint32_t(total);
    }
    GameValueCollection trios("trios", "TrioDefinition");
    for (uint32_t i = 0; i < count; ++i) {
        const GameValueCollection record = trios.getRecord(int(i));
        TrioDefinition& trio = records[i];
        char iaid[128];
        copyText(record, "boostEffectPackIaid", iaid, sizeof(iaid));
        // Only the 64-bit hash of the text goes into the record; the text itself stays in the
        // local buffer.
        trio.boostEffectPack = qeMd5Hash64(iaid);
        copyText(record, "effectSuffix", trio.effectSuffix, sizeof(trio.effectSuffix));
        trio.horn = readInt(record, "horn");
        trio.hornBankNumber = readInt(record, "hornBankNumber");
        copyText(record, "skidmarkName", trio.skidmarkName, sizeof(trio.skidmarkName));
        copyText(record, "assetGroup", trio.assetGroup, sizeof(trio.assetGroup));
    }
    current = count > 0 ? &records[0] : nullptr;
    loaded = true;
    return QE_OK;
}

void TrioDefinitionSystem::setTrioForSlot(uint32_t slot, int32_t trio)
{
    if (slot < kSlots)
        trioOfSlot[slot] = trio;
}

const TrioDefinition* TrioDefinitionSystem::recordFor(int32_t trio) const
{
    // With a count of 4, trio 3 gives records[3], while 4 and -1 both give current, which is
    // records[0] after a load.
    return trio >= 0 && uint32_t(trio) < count ? &records[trio] : current;
}

void TrioDefinitionSystem::queueTrioAssetGroups(LoadingSet* target)
{
    for (int32_t& trio : neededTrios)
        trio = -1;
    neededCount = 0;
    if (target == nullptr && owner != nullptr && owner->getFileManager() != nullptr)
        target = owner->getFileManager()->findSet(kStageKey);
    // Stored before the check for players, so update has a stage to watch even when nothing is
    // queued.
    stage = target;
    if (players == nullptr)
        return;
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        const Player* player = players->getPlayer(slot);
        if (player == nullptr || !player->inGame)
            continue;
        // Keeps the first appearance of each index: players with trioIndex 2, 0, 2 and 5 in slots
        // 0 to 3 leave 2, 0, 5 and a neededCount of 3. A slot adds at most one entry, so
        // neededTrios cannot overflow.
        bool seen = false;
        for (uint32_t i = 0; i < neededCount; ++i)
            seen = seen || neededTrios[i] == player->trioIndex;
        if (!seen)
            neededTrios[neededCount++] = player->trioIndex;
    }
    if (stage == nullptr)
        return;
    for (uint32_t i = 0; i < neededCount; ++i) {
        const TrioDefinition* trio = recordFor(neededTrios[i]);
        if (trio == nullptr)
            continue;
        if (debugText)
            qeTrace("TrioDefinitionSystem: queueing %s\n", trio->assetGroup);
        QeIAllocPool& stepPool = stage->getPool();
        // A step that is refused is traced and skipped; the remaining groups are still tried.
        if (stage->addStep(qeNewFromPool<AssetGroupLoadStep>(&stepPool, stepPool, trio->assetGroup, true)) != QE_OK)
            qeTrace("TrioDefinitionSystem: stage full, %s not queued\n", trio->assetGroup);
    }
}

QEerrno TrioDefinitionSystem::update(float)
{
    // The file manager remakes its sets on a language change: follow the stage, never keep a stale one.
    if (owner != nullptr && owner->getFileManager() != nullptr) {
        // This local is a loading set and hides the member current, which is a trio record.
        LoadingSet* current = owner->getFileManager()->findSet(kStageKey);
        // A different set starts from a last status of 0, so if it also reads 0 it is not cleared
        // as though it had just been unloaded.
        if (current != stage)
            lastStageStatus = 0;
        stage = current;
    }
    if (stage == nullptr)
        return QE_OK;
    const uint32_t status = stage->getStatus();
    // Acts on the change to 0, not on every update that reads 0: readings of 2, 0, 0 clear the
    // stage once.
    if (status != lastStageStatus && status != 2 && status == 0)
        stage->clear();
    lastStageStatus = status;
    return QE_OK;
}

void TrioDefinitionSystem::handOutTrios(const GameMessageHeader*)
{
    if (players == nullptr)
        return;
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        Player* player = players->getPlayer(slot);
        if (player == nullptr || !player->inGame)
            continue;
        const TrioDefinition* trio = recordFor(trioOfSlot[slot]);
        // The kart gets the record by value, whereas trioForSlot below keeps a pointer into the
        // array.
        if (player->getKart() != nullptr && trio != nullptr)
            player->getKart()->trioData = *trio;
        // Set for a player in the game even without a kart or a record, so isAssigned does not
        // prove that a copy was made.
        assigned[slot] = true;
        trioForSlot[slot] = trio;
    }
}

QEerrno TrioDefinitionSystem::shutdown()
{
    for (MessageSubscription& subscription : subscriptions)
        subscription.cancel();
    // With no records left and current null, the karts keep the data they have.
    const TrioDefinition* first = count > 0 ? &records[0] : current;
    if (players != nullptr)
        for (uint32_t slot = 0; slot < kSlots; ++slot) {
            Player* player = players->getPlayer(slot);
            // Unlike handOutTrios, this does not ask whether the player is in the game: any player
            // with a kart gets the first record.
            if (player != nullptr && player->getKart() != nullptr && first != nullptr)
                player->getKart()->trioData = *first; // a copy: the records go next
        }
    // These point into the record array, so they are cleared before it is freed.
    for (const TrioDefinition*& trio : trioForSlot)
        trio = nullptr;
    freeRecords();
    return QE_OK;
}

} // namespace game
