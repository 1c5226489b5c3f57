// Kick-up records: loading, reloading, the test-mode override and the per-frame remap values.
#include "kart/module/KickUpSubSystem.h"

#include "base/core/QeErrno.h"
#include "base/core/QeObjectTypeInfo.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/maths/QeKeyframeCurve.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/memory/QePoolNew.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"
#include "game_values/GameValuePayload.h"
#include "kart/values/KartValueBinding.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace game {

// Loads kick-up records from the game values into a map keyed by surface id, and turns a kart's
// speed and skid into emitter parameter values. initialise must come first, as it supplies the
// pool and the map; onGameValuesChanged then binds the trigger values, fills the map and looks up
// the rain records by name. From then on update polls the triggers, which either rebind the
// records in place or switch the test override. Holders of a record pointer must watch the
// generation counter, which moves when records are released or reread.
const qevo::QeObjectTypeInfo KickUpSubSystem::typeInfo("KickUpSubSystem", "KickUpSubSystem", &GameSubsystem::typeInfo);
static const GameSubsystemPool s_kickUpSubSystemPools[] = {{"UPDATE", "KICKUP"}};
const GameSubsystemPools KickUpSubSystem::pools = {s_kickUpSubSystemPools, 1};

namespace {

struct NamedParameter {
    const char* text;
    uint32_t id;
};

// Texts are matched exactly, case included, so "SpawnRate" would not find the "Spawnrate" row.
const NamedParameter kParameters[] = {
    {"Initial Speed", KickUpParamRemap::eInitialSpeed},
    {"Initial Speed Variance", KickUpParamRemap::eInitialSpeedVariance},
    {"Divergence", KickUpParamRemap::eDivergence},
    {"Divergence X", KickUpParamRemap::eDivergenceX},
    {"Divergence Y", KickUpParamRemap::eDivergenceY},
    {"Lifetime", KickUpParamRemap::eLifetime},
    {"Lifetime Variance", KickUpParamRemap::eLifetimeVariance},
    {"Spawnrate", KickUpParamRemap::eSpawnRate},
    {"Particle Height", KickUpParamRemap::eParticleHeight},
    {"Particle Width", KickUpParamRemap::eParticleWidth},
    {"Particle Size", KickUpParamRemap::eParticleSize},
};

// Turns a missing value or missing text into an empty string, so callers can hand the result
// straight to strcmp, strlen or strtoul.
const char* textOf(const GameValue* value)
{
    const char* text = value != nullptr ? value->asText() : nullptr;
    return text != nullptr ? text : "";
}

// Integer payloads are read as integers and converted; a missing value or payload counts as 0.
float numberOf(const GameValue* value)
{
    const GameValuePayload* p = value != nullptr ? value->getPayload() : nullptr;
    if (p == nullptr)
        return 0.0f;
    return p->getType() == GAME_VALUE_INT ? float(value->asInt()) : value->asFloat();
}

float clampUnit(float v)
{
    // Written so that NaN fails the first comparison and comes out as 0.
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// A curve at x in 0..1: a keyed curve (it repeats with period 1, so its end is read just below
// 1) or a sampled graph.
float curveAt(const GameValue* value, float x)
{
    GameValuePayload* p = value != nullptr ? value->getPayload() : nullptr;
    // Anything but a keyed curve, a null value included, is left to the sampled-graph reader.
    if (p == nullptr || p->getType() != GAME_VALUE_CURVE)
        return kartValueGraph(value, x);
    const qevo::KeyframeCurve& curve = static_cast<GameValueCurve*>(p)->getCurve();
    float result = 0.0f;
    // A curve without keys is not evaluated and yields 0.
    if (curve.keyCount() != 0)
        curve.evaluate(x < 1.0f ? x : 0.99999994f, &result);
    return result;
}

GameValue* fieldOf(const GameValueCollection& record, const char* field)
{
    return record.getValue(field);
}

} // namespace

void KickUpParamRemap::read(const GameValueCollection& entry)
{
    paramType = fieldOf(entry, "param_type");
    emitterName = fieldOf(entry, "emitter_name");
    modType = fieldOf(entry, "mod_type");
    inputType = fieldOf(entry, "input_type");
    inputScale = fieldOf(entry, "input_scale");
    inputBias = fieldOf(entry, "input_bias");
    outputCurve = fieldOf(entry, "output_curve");
    disable = fieldOf(entry, "disable");
    // Text that does not start with a number gives emitter 0.
    emitter = uint32_t(strtoul(textOf(emitterName), nullptr, 10));
    const char* in = textOf(inputType);
    if (strcmp(in, "Speed") == 0)
        input = eSpeed;
    else if (strcmp(in, "Skid") == 0)
        input = eSkid;
    const char* kind = textOf(paramType);
    for (const NamedParameter& p : kParameters)
        if (strcmp(kind, p.text) == 0)
            parameter = p.id;
    const char* mod = textOf(modType);
    if (strcmp(mod, "Add") == 0)
        operation = eAdd;
    else if (strcmp(mod, "Scale") == 0)
        operation = eScale;
    else if (strcmp(mod, "Override") == 0)
        operation = eOverride;
}

// Both outputs are written on every path, so the caller can post them unconditionally.
void KickUpParamRemap::evaluate(float speed, float skid, bool recordDisabled, float* value, uint32_t* op) const
{
    if (recordDisabled || (disable != nullptr && disable->asBool())) {
        *value = 1.0f;
        *op = eScale;
        return;
    }
    const float in = input == eSpeed ? speed : (input == eSkid ? skid : 0.0f);
    // Speed 30 with scale 0.02 and bias 0.1 reads the curve at 0.7; scale 0.05 would give 1.6,
    // held to 1. An entry with no input reads it at the bias alone. The curve's result is clamped
    // to 0..1 as well, whatever the operation.
    const float x = clampUnit(numberOf(inputScale) * in + numberOf(inputBias));
    *value = clampUnit(curveAt(outputCurve, x));
    *op = operation;
}

const char* KickUpFX::getName() const { return textOf(name); }
const char* KickUpFX::getEffectName() const { return textOf(effectName); }
bool KickUpFX::isDisabled() const { return disableAll != nullptr && disableAll->asBool(); }

KickUpSubSystem::~KickUpSubSystem()
{
    // The records go first, because releasing them walks the map. A null map means initialise
    // never completed, and the pool is then left alone.
    releaseRecords();
    if (records != nullptr)
        qevo::qeDeleteFromPoolAndNull(taken[0], records);
}

const qevo::QeObjectTypeInfo* KickUpSubSystem::getType() const
{
    return &typeInfo;
}

uint32_t KickUpSubSystem::surfaceIdOf(const char* code)
{
    uint32_t id = 0;
    // The first character lands in the lowest byte and a shorter code leaves the upper bytes 0:
    // "AB" gives 0x4241. The cast through uint8_t keeps characters above 127 from sign-extending
    // over the other bytes.
    for (uint32_t i = 0; i < 4 && code != nullptr && code[i] != 0; ++i)
        id |= uint32_t(uint8_t(code[i])) << (8 * i);
    return id;
}

qevo::QEerrno KickUpSubSystem::initialise()
{
    const qevo::QEerrno err = takePools(pools, taken);
    if (err != qevo::QE_OK)
        return err;
    // A repeated call keeps the existing map and its records.
    if (records == nullptr)
        records = qevo::qeNewFromPool<RecordMap>(taken[0], *taken[0]);
    return records != nullptr ? qevo::QE_OK : qevo::qeSetErrno(qevo::QE_ENOMEM);
}

uint32_t KickUpSubSystem::getRecordCount() const
{
    return records != nullptr ? records->size() : 0;
}

const KickUpFX* KickUpSubSystem::findRecord(uint32_t surfaceId) const
{
    // findValue points at the map's slot, which holds a record pointer, hence the second
    // dereference.
    KickUpFX* const* at = records != nullptr ? records->findValue(surfaceId) : nullptr;
    return at != nullptr ? *at : nullptr;
}

const KickUpFX* KickUpSubSystem::findByName(const char* wanted) const
{
    const KickUpFX* found = nullptr;
    if (records == nullptr || wanted == nullptr)
        return nullptr;
    // The loop does not stop at a match, so a later record of the same name replaces an earlier
    // one.
    for (auto* n = records->first(); n != records->end(); n = records->next(n))
        if (strcmp(n->value.value->getName(), wanted) == 0)
            found = n->value.value;
    return found;
}

void KickUpSubSystem::releaseRecords()
{
    if (records == nullptr)
        return;
    for (auto* n = records->first(); n != records->end(); n = records->next(n)) {
        KickUpFX* record = n->value.value;
        // The remaps are a separate block from the same pool and must be returned before the
        // record that points to them.
        if (record->remaps != nullptr)
            taken[0]->deallocate(record->remaps);
        qevo::qeDeleteFromPool(taken[0], record);
    }
    records->clear();
    // These three point at records just freed. Clearing them also ends a running test override;
    // wheels learn of it through the generation.
    overrideRecord = rainRecord = bigRainRecord = nullptr;
    overrideActive = false;
    ++generation;
}

bool KickUpSubSystem::readRecord(GameValueCollection& source, KickUpFX* out)
{
    out->name = source.getValue("_metadata_");
    out->effectName = source.getValue("pfx_name");
    out->disableAll = source.getValue("disable_all");
    const char* code = textOf(source.getValue("ph_mat_name"));
    // Codes of 0 to 3 characters all map to id 0, so only the first such record can stay in the
    // map.
    if (strlen(code) <= 3) {
        out->surfaceId = 0;
        return true; // an airborne wheel's record: no remaps
    }
    out->surfaceId = surfaceIdOf(code);
    GameValueCollection remaps = source.getSubCollection(kRemapType);
    const int count = remaps.getCount();
    if (count <= 0)
        return true;
    void* block = taken[0]->allocate(uint32_t(count) * uint32_t(sizeof(KickUpParamRemap)), 8);
    if (block == nullptr)
        return false;
    // The block is attached before the entries are read, so whoever releases the record also frees
    // it. When the allocation fails, remaps and remapCount stay as the caller left them, which is
    // why both callers pass a record with none.
    out->remaps = static_cast<KickUpParamRemap*>(block);
    out->remapCount = uint32_t(count);
    for (int i = 0; i < count; ++i) {
        new (&out->remaps[i]) KickUpParamRemap();
        out->remaps[i].read(remaps.getRecord(i));
    }
    return true;
}

void KickUpSubSystem::loadRecords()
{
    releaseRecords();
    GameValueCollection effects(kCollection, kRecordType);
    const int count = effects.getCount();
    for (int i = 0; i < count; ++i) {
        GameValueCollection source = effects.getRecord(i);
        KickUpFX* record = qevo::qeNewFromPool<KickUpFX>(taken[0]);
        // Out of memory ends the load early; the records already inserted stay usable.
        if (record == nullptr)
            return;
        // A second record of a surface, or one the map cannot take, is dropped.
        const bool kept = readRecord(source, record) && !records->contains(record->surfaceId) &&
                          records->insert(record->surfaceId, record) == qevo::QE_OK;
        // A rejected record belongs to no map, so it and its remaps are freed here.
        if (!kept) {
            if (record->remaps != nullptr)
                taken[0]->deallocate(record->remaps);
            qevo::qeDeleteFromPool(taken[0], record);
        }
    }
}

// Rebinds existing records by name without moving them, so the rain and override pointers stay
// valid. Records new to the content are not added, and those no longer found keep their old
// bindings. The caller must have checked that the map exists.
void KickUpSubSystem::reloadRecords()
{
    GameValueCollection effects(kCollection, kRecordType);
    for (auto* n = records->first(); n != records->end(); n = records->next(n)) {
        KickUpFX* record = n->value.value;
        bool found = false;
        GameValueCollection source = effects.findRecord(record->getName(), &found);
        if (!found)
            continue;
        const uint32_t key = record->surfaceId;
        if (record->remaps != nullptr)
            taken[0]->deallocate(record->remaps);
        // Cleared because readRecord returns early for short codes and for empty remap lists,
        // which would otherwise leave a pointer to the freed block.
        record->remaps = nullptr;
        record->remapCount = 0;
        readRecord(source, record);
        // A record loaded for "GRAS" whose code now reads "SAND" is still found under "GRAS" until
        // the next full load.
        record->surfaceId = key; // the map's key stays
    }
    // The remap blocks were replaced even though the records stayed put, so wheels must choose
    // again.
    ++generation;
}

void KickUpSubSystem::onGameValuesChanged()
{
    if (records == nullptr)
        return;
    reloadValue = getGameValue("kart_vfx.KickUp.reload");
    overrideName = getGameValue("kart_vfx.KickUp.ku_override");
    testModeStart = getGameValue("kart_vfx.KickUp.test_mode_start");
    testModeEnd = getGameValue("kart_vfx.KickUp.test_mode_end");
    rainName = getGameValue("kart_vfx.KickUp.rain_override");
    bigRainName = getGameValue("kart_vfx.KickUp.bigRainOverride");
    loadRecords();
    // These lookups must follow loadRecords, which clears both pointers and builds the records
    // they search.
    rainRecord = findByName(textOf(rainName));
    bigRainRecord = findByName(textOf(bigRainName));
    active = 1;
}

qevo::QEerrno KickUpSubSystem::update(float)
{
    // The change signal lasts for one update only.
    changed = false;
    if (records == nullptr)
        return qevo::QE_OK;
    if (kartTakeFlag(reloadValue))
        reloadRecords();
    if (kartTakeFlag(testModeStart)) {
        overrideRecord = findByName(textOf(overrideName));
        // An unknown name leaves the override off, but changed is still raised and the wheels
        // choose again.
        overrideActive = overrideRecord != nullptr;
        changed = true;
    }
    // Handled after the start trigger, so when both arrive in one frame the override ends up off.
    // The record pointer remains, hidden by getOverrideRecord while inactive.
    if (kartTakeFlag(testModeEnd)) {
        overrideActive = false;
        changed = true;
    }
    return qevo::QE_OK;
}

} // namespace game
