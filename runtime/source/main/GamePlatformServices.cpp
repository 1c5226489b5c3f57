// Edition table and language limits of the game's platform hooks.
#include "main/GamePlatformServices.h"

#include "architecture/low_level/locale/QeLocale.h"
#include "base/core/QeConfig.h"
#include "base/core/text/QeString.h"
#include "main/RaceSwitches.h"

#include <strings.h>

namespace game {

uint32_t GamePlatformServices::getOnlineProtocol()
{
    return 0x3100;
}

bool GamePlatformServices::isOnlineEnabled()
{
    return true;
}

uint32_t GamePlatformServices::getOnlineQuery()
{
    return 0;
}

void GamePlatformServices::applySku(qevo::QeConfig& config)
{
    struct Edition {
        const char* name;
        uint32_t sku;
    };
    static const Edition editions[] = {
        {"USA", SKU_USA}, {"Europe", SKU_EUROPE}, {"Japan", SKU_JAPAN}, {"World", SKU_WORLD}, {"Dev", SKU_DEV},
    };
    // The command line's race switches win over every configuration layer.
    applyRaceSwitches(getRunRaceSwitches(), config);
    qevo::QeFixedString<16> name;
    config.getText("SKU.Name", name, "");
    for (const Edition& e : editions) {
        if (strcasecmp(name.c_str(), e.name) == 0) {
            sku = e.sku;
            return;
        }
    }
}

int32_t GamePlatformServices::getLanguage()
{
    return limitLanguage(sku, qevo::qeLocaleGetLanguage());
}

int32_t GamePlatformServices::limitLanguage(uint32_t edition, int32_t detected)
{
    // Bit n set: language index n ships in the edition.
    static const uint32_t allowed[] = {
        0,                                                            // none: no limit
        0,                                                            // development: no limit
        (1u << 0) | (1u << 2) | (1u << 5) | (1u << 9),                // North America
        (1u << 0) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 8), // Europe
        (1u << 0) | (1u << 6),                                        // Japan
        (1u << 0) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 8) | (1u << 9), // World
    };
    const int32_t language = detected == 1 ? 0 : detected;
    if (edition >= sizeof(allowed) / sizeof(allowed[0]) || allowed[edition] == 0)
        return language;
    if (language < 0 || language >= 32 || (allowed[edition] & (1u << language)) == 0)
        return 0;
    return language;
}

} // namespace game
