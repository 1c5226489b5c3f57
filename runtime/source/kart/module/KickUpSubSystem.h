// Kick-up: the spray a kart's rear wheels throw from the surface under them. The records
// ("KickUpFX" in the collection "kart_vfx.KickUp.Effects") name an effect of the default particle
// package per physics-material code and drive its emitter parameters from the kart's speed and
// skid through curves ("KickUpParamRemap"). The system owns the records and the test-mode and
// reload triggers; each kart's effect set picks and feeds its rear wheels' effects. Update thread.
#pragma once
#include "gameplay/base/GameSubsystem.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
template <class K, class V, class Traits>
class QeHashMap;
template <class K>
struct QeHashKeyTraits;
} // namespace qevo

namespace game {

struct GameValue;
class GameValueCollection;

// One emitter-parameter drive of a record.
struct KickUpParamRemap {
    enum Input : uint32_t { eSpeed, eSkid, eNoInput };
    enum Operation : uint32_t { eAdd, eScale, eOverride };
    // The emitter parameters a record may drive ("param_type" to the render side's parameter id).
    enum Parameter : uint32_t {
        eDivergence = 5,
        eDivergenceX = 6,
        eDivergenceY = 7,
        eInitialSpeed = 18,
        eInitialSpeedVariance = 19,
        eLifetime = 22,
        eLifetimeVariance = 23,
        eParticleWidth = 27,
        eParticleHeight = 28,
        eParticleSize = 33,
        eSpawnRate = 34,
    };

    GameValue* paramType = nullptr;
    GameValue* emitterName = nullptr;
    GameValue* modType = nullptr;
    GameValue* inputType = nullptr;
    GameValue* inputScale = nullptr;
    GameValue* inputBias = nullptr;
    GameValue* outputCurve = nullptr;
    GameValue* disable = nullptr;
    uint32_t input = eNoInput;
    uint32_t emitter = 0;
    uint32_t parameter = 0;
    uint32_t operation = eAdd;

    // Binds the entry's eight values and reads its texts; a text outside its list leaves that
    // part as it was.
    void read(const GameValueCollection& entry);
    // The override posted this frame: the curve of the clamped, scaled input; scale by 1 when the
    // entry or its whole record is disabled.
    void evaluate(float speed, float skid, bool recordDisabled, float* value, uint32_t* op) const;
};

struct KickUpFX {
    static constexpr uint32_t kRainId = 0x4E494152; // "RAIN" read as a little-endian word

    GameValue* name = nullptr;       // "_metadata_"
    GameValue* effectName = nullptr; // "pfx_name", an effect of the default particle package
    GameValue* disableAll = nullptr;
    uint32_t surfaceId = 0; // the physics material's four characters; 0 serves airborne wheels
    KickUpParamRemap* remaps = nullptr; // from the system's pool
    uint32_t remapCount = 0;

    const char* getName() const;
    const char* getEffectName() const;
    bool isDisabled() const;
};

class KickUpSubSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KickUpSubSystem", parent GameSubsystem
    static const GameSubsystemPools pools; // "KICKUP"
    static constexpr const char* kCollection = "kart_vfx.KickUp.Effects";
    static constexpr const char* kRecordType = "KickUpFX";
    static constexpr const char* kRemapType = "KickUpParamRemap";

    KickUpSubSystem() = default;
    ~KickUpSubSystem() override;
    const qevo::QeObjectTypeInfo* getType() const override;
    // Takes the pool, makes the record map and reads "Kickup.debugDisable" (false).
    qevo::QEerrno initialise() override;
    // Binds the trigger values, loads the records and picks the rain records; active from here.
    void onGameValuesChanged() override;
    // Consumes the reload, test-mode start and test-mode end triggers.
    qevo::QEerrno update(float timeStep) override;

    const KickUpFX* findRecord(uint32_t surfaceId) const;
    const KickUpFX* getOverrideRecord() const { return overrideActive ? overrideRecord : nullptr; }
    const KickUpFX* getRainRecord() const { return rainRecord; }
    const KickUpFX* getBigRainRecord() const { return bigRainRecord; }
    bool isOverrideActive() const { return overrideActive; }
    // The override switched this frame: every wheel chooses again.
    bool hasChanged() const { return changed; }
    bool isDebugDisabled() const { return debugDisable; }
    void setDebugDisabled(bool on) { debugDisable = on; }
    // Moves on whenever the records are rebuilt: a wheel that saw another generation holds a
    // record that no longer exists and chooses again.
    uint32_t getGeneration() const { return generation; }
    uint32_t getRecordCount() const;

    // The surface id of a physics material's code: its first four characters, little-endian.
    static uint32_t surfaceIdOf(const char* code);

private:
    void loadRecords();
    void releaseRecords();
    // Reads record `source` into `out`; false (nothing kept) when its remaps cannot be had.
    bool readRecord(GameValueCollection& source, KickUpFX* out);
    void reloadRecords();
    const KickUpFX* findByName(const char* name) const; // the last match in map order

    typedef qevo::QeHashMap<uint32_t, KickUpFX*, qevo::QeHashKeyTraits<uint32_t>> RecordMap;

    qevo::QeIAllocPool* taken[1] = {};
    RecordMap* records = nullptr;
    GameValue* reloadValue = nullptr;
    GameValue* overrideName = nullptr;
    GameValue* testModeStart = nullptr;
    GameValue* testModeEnd = nullptr;
    GameValue* rainName = nullptr;
    GameValue* bigRainName = nullptr;
    const KickUpFX* overrideRecord = nullptr;
    const KickUpFX* rainRecord = nullptr;
    const KickUpFX* bigRainRecord = nullptr;
    uint32_t generation = 0;
    bool overrideActive = false;
    bool changed = false;
    bool debugDisable = false;
};

} // namespace game
