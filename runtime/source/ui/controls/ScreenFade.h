// The full-screen fade ("UIFullScreenControl"): a white overlay faded in and out over 0.5 s by
// the engine's "show" (cover) and "hide" (uncover), shown on the element "FullScreen" through its
// opacity and hidden once fully clear. The first control that reads its properties becomes the
// program's screen fader, which the UI module's fadeOut and fadeIn and the console's "uifadein"
// (uncover) and "uifadeout" (cover) reach;
// the commands are registered once for the program and go through the fader's slot, which a
// control leaves when it is destroyed, so no command reaches a control that is gone.
// Update thread.
#pragma once
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "base/core/values/QeValueType.h"

#include <cstdint>

namespace qevo {
class QeUIModule;
}

namespace ui {

class ScreenFader final : public qevo::QeUIScreenFade {
public:
    static constexpr float kFadeSeconds = 0.5f;
    static constexpr uint32_t kWhite = 0x00FFFFFFu; // RGBA, red in the low byte; alpha 0

    void uncover() override { begin(0.0f, kFadeSeconds); } // to clear
    void cover() override { begin(1.0f, kFadeSeconds); }   // to the full overlay
    // Straight to clear (true) or covered, without a fade; the alpha a fade reached is kept as
    // the start of the next one.
    void set(bool uncovered) { begin(uncovered ? 0.0f : 1.0f, 0.0f); }
    // One frame of `frameTime` seconds: the alpha byte used this frame (0 clear, 255 covered).
    uint8_t step(float frameTime);
    float getAlpha() const { return alpha; }
    uint32_t getColour() const { return colour; } // with the alpha byte of the last step

private:
    void begin(float to, float seconds);

    float remaining = 0.0f; // s
    float alpha = 0.0f;
    float duration = 0.0f;  // s
    float start = 0.0f;
    float target = 0.0f;
    uint32_t colour = kWhite;
};

// The program's screen fader: the fader of the first control that read its properties while the
// slot was empty; null when none is up.
ScreenFader* programScreenFader();

class UIFullScreenControl final : public qevo::QeUIControl {
public:
    static const qevo::QeObjectTypeInfo typeInfo; // "UIFullScreenControl", parent UIControl
    static constexpr uint32_t kTag = qevo::qeFourCC("FSFM");
    static constexpr const char* kElementName = "FullScreen";
    explicit UIFullScreenControl(qevo::QeUIOwner* owner) : QeUIControl(owner) {}
    ~UIFullScreenControl() override; // leaves the program's fader slot when it holds it
    const qevo::QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    const char* className() const override;
    uint32_t typeTag() const override { return kTag; }
    // Binds the element "FullScreen", takes the program's fader slot when it is free and
    // registers the console commands when they are not yet.
    qevo::QEerrno readProperties(const qevo::QeUIPropertyReader& reader, uint32_t recordType) override;
    // Engine "show" covers, "hide" uncovers; the engine's own handling of them is not run.
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t sourceSignal) override;
    void update(float frameTime) override;
    // The bound element draws with the override of its name, where the fade puts its colour.
    uint32_t getOverrideKey() const override;
    ScreenFader& getFader() { return fader; }
    // What reading the properties does beside binding the element: takes the program's fader
    // slot when it is free (the UI system's screen fade too) and registers the console commands
    // when they are not yet.
    void becomeProgramFader();
    static qevo::QEerrno registerClass(qevo::QeUIModule& module, uint32_t blockCount);

private:
    ScreenFader fader;
};

} // namespace ui
