// Reverb effects of the effect buses and their manager: one block of at most eight records,
// reserved once by the configuration's bus list and handed to its "Reverb" elements in order.
// A record's bus bit is what a sound object's bus reference adds to its bus mask.
#pragma once
#include "architecture/high_level/sound/QeSoundManagers.h"
#include "architecture/high_level/sound/config/QeSoundMapping.h"

namespace qevo {

enum QeSoundReverbSlot : uint32_t {
    QE_SOUND_REVERB_TREBLE = 0,
    QE_SOUND_REVERB_BASS = 3,
    QE_SOUND_REVERB_EARLY = 4,
    QE_SOUND_REVERB_LATE = 5,
    QE_SOUND_REVERB_PRE_DELAY = 6,
    QE_SOUND_REVERB_DECAY = 7,
    QE_SOUND_REVERB_DAMPING = 8,
    QE_SOUND_REVERB_SLOTS = 10,
};

class QeSoundReverbEffect {
public:
    QeSoundReverbEffect();
    // Frees the slots' mapping tables (through allocator).
    ~QeSoundReverbEffect();
    QeSoundReverbEffect(const QeSoundReverbEffect&) = delete;
    QeSoundReverbEffect& operator=(const QeSoundReverbEffect&) = delete;

    // The defaults every record starts from: pre-delay 0.1, decay 2.3, damping 0.9, others 0.
    void setDefaults();

    QeIAllocPool* allocator; // of the mapping tables; null for the shared placeholder
    uint32_t busId;
    float parameters[QE_SOUND_REVERB_SLOTS];
    uint32_t busBit;       // 1 << recordNumber
    uint32_t recordNumber;
    float applied[QE_SOUND_REVERB_SLOTS]; // last handed to the device; NaN so the first update applies
    QeSoundMappingTable mappings[QE_SOUND_REVERB_SLOTS];
};

class QeSoundEffectManagerLocal : public QeSoundEffectManager {
public:
    static constexpr uint32_t kMaxRecords = 8;

    explicit QeSoundEffectManagerLocal(QeIAllocPool& pool);
    ~QeSoundEffectManagerLocal() override;

    QEerrno reserve(uint32_t count) override;
    QEerrno takeNextRecord(QeSoundReverbEffect** out) override;
    QEerrno findByNumber(uint32_t number, QeSoundReverbEffect** out) override;
    QEerrno findByBus(uint32_t busId, QeSoundReverbEffect** out) override;
    uint32_t recordCount() const override { return count; }
    uint32_t takenCount() const { return taken; }
    // Game-parameter modulation of every setting (global set), then the buses whose settings
    // changed to the device.
    void update() override;
    // The modulation alone (no device): each mapped setting from its curve's output.
    void modulate();
    QeSoundGameParameterSet* globals = nullptr; // the system's global set

private:
    QeIAllocPool* pool;
    QeSoundReverbEffect* records; // count records, one block from pool
    uint32_t count;
    uint32_t taken;
    bool reserved;
};

QeSoundManager* qeSoundMakeEffectManager(const QeSoundManagerMakeArgs& args);

} // namespace qevo
