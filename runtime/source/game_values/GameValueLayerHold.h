// Holds the single game-value store's layers unchanged for one scope (nothing without a store).
#pragma once
#include "game_values/GameValueDatabase.h"

namespace game {

class GameValueLayerHold {
public:
    GameValueLayerHold() : database(GameValueDatabase::instance())
    {
        if (database != nullptr)
            database->holdLayers();
    }
    ~GameValueLayerHold()
    {
        if (database != nullptr)
            database->releaseLayers();
    }
    GameValueLayerHold(const GameValueLayerHold&) = delete;
    GameValueLayerHold& operator=(const GameValueLayerHold&) = delete;

private:
    GameValueDatabase* database;
};

} // namespace game
