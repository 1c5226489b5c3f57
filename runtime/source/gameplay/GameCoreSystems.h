// The game core's own systems, each in its least form so far: its type record, the pools it takes in
// initialise (14, recorded, when one is missing) and the flags the game module relies on.
// Each grows into its full system with its own issue.
#pragma once
#include "gameplay/base/GameSubsystem.h"

namespace game {

class DatabasesSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "DatabasesSystem", parent GameSubsystem
    static const GameSubsystemPools pools; // "DATABASES"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[1] = {};
};

class RaceDataModule : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "RaceDataModule", parent GameSubsystem
    static const GameSubsystemPools pools; // "RACE_DATA"
    RaceDataModule(); // active from construction
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[1] = {};
};

class KartSpawnSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "KartSpawnSystem", parent GameSubsystem
    static const GameSubsystemPools pools; // "SPAWNERS", "SYSTEM_MODULES"
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[2] = {};
};

class FileManager : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "FileManager", parent GameSubsystem
    static const GameSubsystemPools pools; // "UI"
    FileManager(); // runs while paused
    static constexpr uint32_t kSetCount = 10;
    // Set status: 0 unloaded, 1 loaded, 2 on its way; 0 for an unknown key. Sets have no steps
    // yet, so a set loads and unloads at once.
    uint32_t getSetStatus(uint32_t key) const;
    void loadSet(uint32_t key);   // from unloaded only
    void unloadSet(uint32_t key); // from loaded only
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[1] = {};
    uint8_t setStatus[kSetCount] = {};
};

class GameEventStructureFacade : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GameEventStruct", parent GameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;
};

class DLCSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "DLCSystem", parent GameSubsystem
    static const GameSubsystemPools pools; // none
    DLCSystem(); // active from construction
    const qevo::QeObjectTypeInfo* getType() const override;
};

class GameCrawlerSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "GameCrawlerSyst", parent GameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;
};

class SmoketestSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "SmoketestSystem", parent GameSubsystem
    static const GameSubsystemPools pools; // none
    const qevo::QeObjectTypeInfo* getType() const override;
};

class TrioDefinitionSystem : public GameSubsystem {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "TrioDefinitionS", parent GameSubsystem
    static const GameSubsystemPools pools; // "PLAYERS"
    TrioDefinitionSystem(); // active from construction
    const qevo::QeObjectTypeInfo* getType() const override;
    qevo::QEerrno initialise() override;

private:
    qevo::QeIAllocPool* taken[1] = {};
};

} // namespace game
