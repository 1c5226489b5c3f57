// The profile's "Difficulty", "Stats" and "TimeTrial" save blocks. Fields are saved one by one,
// 32-bit little-endian (64-bit for time-trial entries); a read that meets a stream error returns
// that error with the block back at its defaults.
#pragma once
#include "game_event_structure/PlayerDifficultyData.h"
#include "game_event_structure/ProfileComponent.h"

namespace game {

// "Difficulty": the global AI ability, a history value and one value per race mode (40 bytes).
// It saves the player's difficulty record, which the computer drivers' difficulty scaling moves.
class DifficultyProfileBlock final : public ProfileComponent {
public:
    static constexpr uint32_t kRaceModes = PlayerDifficultyData::kModes;
    DifficultyProfileBlock() : data(own) {}
    // Saves `record` (the player's, which outlives the block), reset to the defaults.
    explicit DifficultyProfileBlock(PlayerDifficultyData& record) : data(record) { setDefaults(); }
    const char* getName() const override { return "Difficulty"; }
    qevo::QEerrno write(qevo::QeStream& stream) const override;
    qevo::QEerrno read(qevo::QeStream& stream) override;
    uint32_t getSaveSize() const override { return 4 * (2 + kRaceModes); }

    void setDefaults() { data.reset(); }
    float getGlobalAbility() const { return data.global; }
    void setGlobalAbility(float value) { data.global = value; }
    float getHistory() const { return data.history; }
    void setHistory(float value) { data.history = value; }
    float getRaceModeValue(uint32_t mode) const; // 0 for a mode above 7
    void setRaceModeValue(uint32_t mode, float value); // ignored for a mode above 7
    float getRaceModeAbility(uint32_t mode) const { return getRaceModeValue(mode) + data.global; }

private:
    PlayerDifficultyData own;
    PlayerDifficultyData& data;
};

// One statistics table of the statistics manager, as the "Stats" block saves it.
class ProfileStatsTable {
public:
    virtual qevo::QEerrno write(qevo::QeStream& stream) const = 0;
    virtual qevo::QEerrno read(qevo::QeStream& stream) = 0;
    virtual uint32_t getSaveSize() const = 0;
    virtual void setDefaults() = 0;

protected:
    ~ProfileStatsTable() = default;
};

class StatsTable;

// "Stats": six tables of the statistics manager (kinds 1 to 6), of which the second, third,
// fourth and sixth are saved, in that order.
class StatsProfileBlock final : public ProfileComponent {
public:
    // Makes and owns the player's six tables, in kind order.
    StatsProfileBlock();
    // `tables`: six tables (null where the manager has none), not owned; they outlive the block.
    explicit StatsProfileBlock(ProfileStatsTable* const tables[6]);
    ~StatsProfileBlock() override;
    StatsProfileBlock(const StatsProfileBlock&) = delete;
    StatsProfileBlock& operator=(const StatsProfileBlock&) = delete;

    const char* getName() const override { return "Stats"; }
    // Writes all four; the code of the last table that failed.
    qevo::QEerrno write(qevo::QeStream& stream) const override;
    qevo::QEerrno read(qevo::QeStream& stream) override;
    uint32_t getSaveSize() const override;
    // A table this block made, kinds 1 to 6; null otherwise.
    StatsTable* getTable(uint32_t kind) const { return kind >= 1 && kind <= 6 ? owned[kind - 1] : nullptr; }

private:
    ProfileStatsTable* saved[4];
    StatsTable* owned[6] = {};
};

// "TimeTrial": best times per track, two tables of 60 64-bit entries (all ones: no time); only
// the first is saved (480 bytes). A time entry holds milliseconds in its low 63 bits.
class TimeTrialProfileBlock final : public ProfileComponent {
public:
    static constexpr uint32_t kEntries = 60;
    static constexpr uint64_t kNoTime = ~uint64_t(0);
    TimeTrialProfileBlock() { setDefaults(); }
    const char* getName() const override { return "TimeTrial"; }
    qevo::QEerrno write(qevo::QeStream& stream) const override;
    qevo::QEerrno read(qevo::QeStream& stream) override;
    uint32_t getSaveSize() const override { return kEntries * 8; }

    void setDefaults();
    // Entry table * 20 + index of the first table; 22 (out unchanged) for a table above 2 or an
    // index above 19.
    qevo::QEerrno getEntry(uint32_t table, uint32_t index, uint64_t* out) const;
    void setEntry(uint32_t number, uint32_t low, uint32_t high); // ignored for a number above 59
    // Kart class `kartClass` (0-2), track 0-19: each table keeps the smaller time; 22 otherwise.
    qevo::QEerrno reportTime(uint32_t kartClass, uint32_t track, uint64_t milliseconds);
    uint64_t getSecondTableEntry(uint32_t number) const { return number < kEntries ? unsaved[number] : kNoTime; }

private:
    uint64_t saved[kEntries];
    uint64_t unsaved[kEntries];
};

} // namespace game
