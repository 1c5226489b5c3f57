// The game's answers to the engine's platform hooks: the online protocol number and flag, the
// edition (SKU) read from the configuration, and the language limited to that edition. One
// instance exists for the whole run (a static object of the program); the edition is written
// once during start-up and read afterwards.
#pragma once
#include "base/core/QePlatformServices.h"

#include <cstdint>

namespace game {

enum Sku : uint32_t {
    SKU_NONE = 0, // setting absent or not recognised: no language limit
    SKU_DEV = 1,
    SKU_USA = 2,
    SKU_EUROPE = 3,
    SKU_JAPAN = 4,
    SKU_WORLD = 5,
};

class GamePlatformServices : public qevo::QePlatformServices {
public:
    uint32_t getOnlineProtocol() override; // 0x3100
    bool isOnlineEnabled() override;       // true
    uint32_t getOnlineQuery() override;    // 0
    // "SKU.Name" compared without case to "USA", "Europe", "Japan", "World", "Dev"; no match
    // keeps the edition.
    void applySku(qevo::QeConfig& config) override;
    // The detected language (1 read as 0), or 0 when the edition does not ship it.
    int32_t getLanguage() override;

    uint32_t getSku() const { return sku; }
    void setSku(uint32_t value) { sku = value; }

    // The language rule alone: `detected` limited to edition `edition`.
    static int32_t limitLanguage(uint32_t edition, int32_t detected);

private:
    uint32_t sku = SKU_NONE;
};

} // namespace game
