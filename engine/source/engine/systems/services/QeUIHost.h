// What the UI code reaches of the engine through the UI module: its pools, the property
// registry, fonts, the locale's language, storage, sound and the debug OSD. The module is the
// one host; the UI system sees it as its owner. Update thread, like the module.
#pragma once
#include "architecture/high_level/ui/QeUIOwner.h"

#include <cstdint>

namespace qevo {

class QeApplicationServices;
class QeApplicationStorage;
class QeLocaleModule;
class QeModule;
class QeModuleSystem;
class QePropertyRegistry;
class QeUIFontManager;

class QeUIHost : public QeUIOwner {
public:
    ~QeUIHost() override;
    // "IXO_UI_RENDERLIST", or "IXO_UI" when the application has none.
    virtual QeIAllocPool& getRenderListPool() = 0;
    virtual QePropertyRegistry* getPropertyRegistry() = 0; // null before initialise
    virtual QeUIFontManager* getFontManager() = 0;         // null before initialise
    virtual QeModuleSystem* getModuleSystem() = 0;         // null when never resolved
    virtual QeLocaleModule* getLocale() = 0;               // null when never resolved
    // The locale's language index (0, English, without a locale): picks the text styles' fonts.
    virtual int32_t getLanguage() = 0;
    virtual QeApplicationStorage* getStorage() = 0;
    virtual QeModule* getSoundModule() = 0; // "SoundModule", may be null
    virtual QeApplicationServices* getApplication() = 0;
    // Prints `text` at (x, y) on the debug OSD; nothing without a "DebugOSD" module.
    virtual void printOsd(float x, float y, const char* text) = 0;
};

} // namespace qevo
