// The controls several local players use on one screen at once: each reads every local player's
// own device instead of the UI's single focus. A local player is served only while its
// activation flag (by local index, 0 to 3) is set; nothing clears the flags when players leave,
// so the layouts send "deactivate". Update thread.
#pragma once
#include "architecture/high_level/ui/QeUINodeClasses.h"
#include "base/core/values/QeValueType.h"
#include "ui/controls/SignInControls.h"

#include <cstdint>

namespace qevo {
class QeUIModule;
}

namespace ui {

constexpr uint32_t kLocalQuadrants = 4;

// "activate" counts the local players and emits "one_player" up to "four_player", cumulatively.
class NumberOfLocalPlayers final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "NumberOfLocalPlayers", parent UIControl
    static constexpr uint32_t kTag = qevo::qeFourCC("NOLP");
    explicit NumberOfLocalPlayers(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // 22 without the game's player system.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void configure(game::PlayerSystem* players) { this->players = players; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    game::PlayerSystem* players = nullptr; // not owned
};

// A button each active local player presses with "Menu Select" on its own device; "pressed"
// carries the presser's "quadrant". "activate"/"deactivate" with a "quadrant" set and clear
// that player's flag; without the attribute they change no flag.
class MultiUserButton final : public qevo::QeUIButton {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "MultiUserButton", parent UIButton
    static constexpr uint32_t kTag = qevo::qeFourCC("MUBT");
    explicit MultiUserButton(qevo::QeUIOwner* owner) : QeUIButton(owner) {}
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // 22 without the game's player system.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    bool handleInput(const qevo::QeUIInputFrame& input) override;
    void configure(const SignInServices& services);
    // The presses of this input update, before the engine button's own; true when one was used.
    bool scanDevices();
    bool isActive(uint32_t quadrant) const { return quadrant < kLocalQuadrants && active[quadrant]; }
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    void emitPressed(uint32_t quadrant);

    SignInServices services;
    bool active[kLocalQuadrants] = {};
};

} // namespace ui
