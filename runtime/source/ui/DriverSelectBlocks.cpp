// The texts are copied in, so the blocks never point into the content's records.
#include "ui/DriverSelectBlocks.h"

#include "architecture/high_level/ui/QeUIBoundData.h"
#include "base/core/QeObjectTypeInfo.h"
#include "databases/DatabaseStore.h"
#include "databases/DriverInfoDatabaseEntry.h"
#include "databases/KartInfoDatabaseEntry.h"
#include "game_values/GameValue.h"
#include "game_values/GameValueCollection.h"

#include <cstdio>

namespace ui {

namespace {

constexpr const char* kChosen = "driver_chosen";
constexpr const char* kKart = "driver_kart";
constexpr const char* kTrio = "driver_trio";
constexpr const char* kShowroom = "driver_showroom";

// A missing value and a value without text both come back as "", so the "%s" formats in fill never
// receive a null pointer.
const char* textOf(const game::GameValue* value)
{
    const char* text = value != nullptr ? value->asText() : nullptr;
    return text != nullptr ? text : "";
}

} // namespace

DriverSelectBlocks::~DriverSelectBlocks()
{
    withdraw();
}

qevo::QEerrno DriverSelectBlocks::publish()
{
    if (published)
        return qevo::QE_OK;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // Set before the first add, so a publish that fails halfway can still be undone: withdraw
    // returns at once while this is false, and the blocks already added would outlive the object
    // they point into.
    published = true;
    for (uint32_t cell = 0; cell < kCells; ++cell) {
        // The longest key, "driver_portrait_11", takes 19 bytes with its terminator.
        char key[32];
        // The block is this pointer, not the characters. It leads to a fixed array in the object,
        // so fill can rewrite the text later without publishing again.
        namesShown[cell] = names[cell];
        portraitsShown[cell] = portraits[cell];
        std::snprintf(key, sizeof(key), "driver_name_%u", unsigned(cell));
        qevo::QEerrno err = registry.add(key, &namesShown[cell], sizeof(namesShown[cell]));
        std::snprintf(key, sizeof(key), "driver_portrait_%u", unsigned(cell));
        if (err == qevo::QE_OK)
            err = registry.add(key, &portraitsShown[cell], sizeof(portraitsShown[cell]));
        if (err != qevo::QE_OK)
            return err;
    }
    Text* texts[] = {&chosenName, &kartName, &trioName};
    const char* keys[] = {kChosen, kKart, kTrio};
    for (uint32_t i = 0; i < 3; ++i) {
        texts[i]->shown = texts[i]->text;
        if (const qevo::QEerrno err = registry.add(keys[i], &texts[i]->shown, sizeof(texts[i]->shown)); err != qevo::QE_OK)
            return err;
    }
    // The index is registered directly, without a pointer in between, so fill's assignment to it
    // changes the block's own bytes.
    return registry.add(kShowroom, &showroom, sizeof(showroom));
}

void DriverSelectBlocks::withdraw()
{
    if (!published)
        return;
    qevo::QeUIBoundDataRegistry& registry = qevo::qeUIBoundDataRegistry();
    // The keys are rebuilt with the formats publish used, so a renamed block has to change in both
    // methods.
    for (uint32_t cell = 0; cell < kCells; ++cell) {
        char key[32];
        std::snprintf(key, sizeof(key), "driver_name_%u", unsigned(cell));
        registry.remove(key);
        std::snprintf(key, sizeof(key), "driver_portrait_%u", unsigned(cell));
        registry.remove(key);
    }
    for (const char* key : {kChosen, kKart, kTrio, kShowroom})
        registry.remove(key);
    published = false;
}

void DriverSelectBlocks::fill(const game::DatabaseStore* store, uint32_t chosen, int32_t trio)
{
    // A null store counts as zero drivers, which also keeps both getAt calls below from being
    // reached.
    const uint32_t drivers = store != nullptr ? store->count(&game::DriverInfoDatabaseEntry::typeInfo) : 0;
    for (uint32_t cell = 0; cell < kCells; ++cell) {
        const auto* driver = cell < drivers ? static_cast<const game::DriverInfoDatabaseEntry*>(
                                                  store->getAt(&game::DriverInfoDatabaseEntry::typeInfo, cell))
                                            : nullptr;
        // Cleared before the record is checked, so a cell without a driver doesn't keep the text
        // of an earlier fill.
        names[cell][0] = '\0';
        portraits[cell][0] = '\0';
        if (driver == nullptr)
            continue;
        std::snprintf(names[cell], kTextBytes, "%s", textOf(driver->fullName));
        // The prefix takes 16 of the 64 bytes, so a record name is cut after 47 characters.
        std::snprintf(portraits[cell], kTextBytes, "DriverPortraits.%s", textOf(driver->name));
    }
    // With 8 drivers, a choice of 3 stays 3 and 10 becomes 7. Zero drivers is handled first
    // because drivers - 1 would wrap around.
    showroom = drivers == 0 ? 0 : (chosen < drivers ? chosen : drivers - 1);
    const auto* driver = drivers != 0 ? static_cast<const game::DriverInfoDatabaseEntry*>(
                                            store->getAt(&game::DriverInfoDatabaseEntry::typeInfo, showroom))
                                      : nullptr;
    std::snprintf(chosenName.text, kTextBytes, "%s", driver != nullptr ? textOf(driver->fullName) : "");
    // The kart is the first of the driver's kart names. The size is checked because begin()[0]
    // needs an element.
    const game::KartInfoDatabaseEntry* kart =
        driver != nullptr && driver->kartNames.size() != 0
            ? static_cast<const game::KartInfoDatabaseEntry*>(store->find(&game::KartInfoDatabaseEntry::typeInfo, driver->kartNames.begin()[0]))
            : nullptr;
    std::snprintf(kartName.text, kTextBytes, "%s", kart != nullptr ? textOf(kart->fullName) : "");
    game::GameValueCollection trios("trios", "TrioDefinition");
    // The index is signed, so both ends are checked before the record is read: -1 or the record
    // count gives null, which textOf turns into "".
    const game::GameValue* name = trio >= 0 && trio < trios.getCount() ? trios.getRecord(trio).findValue("name") : nullptr;
    std::snprintf(trioName.text, kTextBytes, "%s", textOf(name));
}

} // namespace ui
