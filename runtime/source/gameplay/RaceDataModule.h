// The race-data debug module ("RaceDataModule"): the settings of the race-data debug display and
// the console commands that change them; its update has the race code draw the chosen view.
// Active from construction; update thread, commands on the console's thread.
#pragma once
#include "gameplay/base/GameSubsystem.h"
#include "gameplay/race/RaceDataDebugDisplay.h"

namespace game {

class RaceDataModule : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceDataModule", parent GameSubsystem
    static const GameSubsystemPools pools;        // "RACE_DATA" of "UPDATE"
    const qevo::QeObjectTypeInfo* getType() const override;

    RaceDataModule();
    ~RaceDataModule() override; // drops its console commands, which would outlive it otherwise

    // 14 (recorded, nothing registered) without the pool; else registers the nine commands.
    qevo::QEerrno initialise() override;
    qevo::QEerrno update(float timeStep) override; // draws chosenView(); 0
    // 0; the commands stay registered until the module goes.
    qevo::QEerrno shutdown() override { return qevo::QE_OK; }

    // Progress, else widths, else the volume player's view, else the rendering player's.
    RaceDataView chosenView(int32_t* player) const;
    // The players and karts the tables read: the game module's unless a test sets its own.
    RaceDataSources sources() const;
    void setSources(const RaceDataSources& own) { testSources = own; sourcesSet = true; }

    qevo::QeIAllocPool* pool = nullptr;
    uint8_t showResults = 1;
    uint8_t showProgress = 0;
    uint8_t showWidths = 0;
    int32_t volumeTextPlayer = -1;    // -1: none
    int32_t renderingTextPlayer = -1; // -1: none

private:
    RaceDataSources testSources = {};
    bool sourcesSet = false;
};

} // namespace game
