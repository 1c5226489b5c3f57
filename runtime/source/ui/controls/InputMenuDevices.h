// The game's menu devices: the input module's player slots, each a place that keeps its device
// while the device stays, with the menu actions that went down since the last read. Update thread.
#pragma once
#include "input/system/QeInputBinding.h"
#include "ui/controls/MenuDevices.h"

#include <cstdint>

namespace qevo {
class QeInputSystemModule;
}

namespace ui {

// Where the devices are read from; the input module's slots in the game.
class MenuInputSource {
public:
    virtual ~MenuInputSource();
    virtual uint32_t slotCount() const = 0;
    // The slot's device and its player's key; false for a slot without a device.
    virtual bool slotDevice(uint32_t slot, qevo::QeInputSourceRef* device, uint32_t* playerKey) = 0;
    virtual bool isActionDown(uint32_t playerKey, qevo::QeInputActionIdWrapper action) = 0;
};

class InputModuleMenuSource final : public MenuInputSource {
public:
    explicit InputModuleMenuSource(qevo::QeInputSystemModule& module) : module(&module) {}
    uint32_t slotCount() const override;
    bool slotDevice(uint32_t slot, qevo::QeInputSourceRef* device, uint32_t* playerKey) override;
    bool isActionDown(uint32_t playerKey, qevo::QeInputActionIdWrapper action) override;

private:
    qevo::QeInputSystemModule* module;
};

class InputMenuDevices final : public MenuDevices {
public:
    static constexpr uint32_t kMaxPlaces = 8;
    // Reads every slot: a place whose device changed gets a new identity, so a player or sign-in
    // bound to the old one is not taken for the new one.
    void update(MenuInputSource& source);
    uint32_t count() const override { return placeCount; }
    const void* device(uint32_t index) const override;
    int32_t controllerIndex(uint32_t index) const override;
    int32_t userIndex(uint32_t index) const override; // the stand-in platform has one user: 0
    const char* kindName(uint32_t index) const override;
    bool pressed(uint32_t index, MenuPress action) const override;
    bool held(uint32_t index, MenuPress action) const override;
    static constexpr uint32_t kMaxWatched = 8;
    static constexpr uint32_t kWatchedNameBytes = 64;
    bool watchAction(const char* name) const override;
    bool actionPressed(uint32_t index, const char* name) const override;

private:
    int32_t watchedIndex(const char* name) const; // -1: not watched
    static constexpr uint32_t kIdentities = 4; // identities a place goes through in turn
    struct Place {
        bool present = false;
        qevo::QeInputSourceRef source;
        uint32_t generation = 0;
        uint32_t down = 0;    // the actions held at the last read, a bit each: the menu ones, then the watched
        uint32_t pressed = 0; // those that went down at the last read
    };
    const Place* placeAt(uint32_t index) const;
    Place places[kMaxPlaces];
    // Watched on behalf of the controls, which hold the devices read-only: the table only grows
    // and never changes what the menu actions answer.
    mutable char watchedNames[kMaxWatched][kWatchedNameBytes] = {};
    mutable uint32_t watchedCount = 0;
    char identities[kMaxPlaces][kIdentities] = {};
    uint32_t placeCount = 0;
};

} // namespace ui
