// The UI module's font and text-style assets. A font arrives as two assets matched by its name:
// the font database ('UIFD', its shader effects) and the glyph metadata ('UIFM'); each is read
// into the UI system's font manager when it arrives and taken out again when it leaves, so a
// font is usable while both are loaded. A text-style document ('UITS') adds its styles to the
// manager; its styles stay when it leaves. The manager copies what it reads, so no record keeps
// the section's block. An XAnim database ('UIXA') is registered with the UI system while its asset
// is loaded. A UI package ('UIDF') is built into the UI system's screens and stages over frames
// and removed when it leaves; a layout ('UILD') is read into an element tree over frames and
// released when it leaves. Factories run on the thread that steps the bundle section; packages and
// layouts reach the UI system on its own (update) thread, handed over at the module's next update.
#pragma once
#include "architecture/high_level/ui/layout/QeUILayoutAsset.h"
#include "architecture/high_level/ui/layout/QeUIPackageDocument.h"
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/threads/QeCriticalSection.h"
#include "base/core/values/QeValueType.h"

#include <atomic>

namespace qevo {

class QeUIFontManager;
class QeUIHost;
class QeUISystem;

enum : uint32_t {
    QE_UI_PACKAGE_ASSET = qeFourCC("UIDF"),
    QE_UI_LAYOUT_ASSET = qeFourCC("UILD"),
    QE_UI_FONT_DATABASE_ASSET = qeFourCC("UIFD"),
    QE_UI_FONT_METADATA_ASSET = qeFourCC("UIFM"),
    QE_UI_TEXT_STYLE_ASSET = qeFourCC("UITS"),
    QE_UI_XANIM_DATABASE_ASSET = qeFourCC("UIXA"),
};

// A UI package: the document the UI system builds from, kept until it is removed. `loading` is
// set while the build runs and cleared by its completion.
class QeUIAsset : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "UIAsset", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    explicit QeUIAsset(QeUIOwner& owner, QeUIFactoryRegistry& factories) : document(owner, factories) {}
    QeUIPackageDocument document;
    uint32_t package = 0; // the UI system's number, 0 when it was never handed over
    std::atomic<bool> loading{false};
    QEerrno result = QE_OK; // the build's, once it has finished
    QeUIAsset* nextWaiting = nullptr; // in the factory's list until handed over
};

// A layout: its document and load state (the UI system keeps it in its lists while loading or
// loaded), and whether it was handed to the UI system at all.
class QeUILayoutDSTAsset : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "UILayoutAsset", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QeUILayoutAsset layout;
    bool handedOver = false;
    bool waiting = false; // in the factory's list, not handed over yet
    QeUILayoutDSTAsset* nextWaiting = nullptr;
};

// Either half of a font: the name it was filed under, empty when the manager took nothing from
// it (malformed, unnamed, or that half of the font was already loaded by another asset).
class QeUIFontDatabaseAsset : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "UIFontDatabase", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    char fontName[32] = {};
};

class QeUIFontMetadataAsset : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "UIFontMetadata", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    char fontName[32] = {};
};

class QeUITextStyleAsset : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "UITextStyle", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QEerrno readResult = QE_OK; // the document reader's answer
};

class QeUIXAnimDatabaseAsset : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "UIXAnimDatabase", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    int32_t animId = 0;
    bool registered = false; // the UI system took the database (only then does leaving remove one)
};

// The factories' shared part: the host whose UI system they fill. The system and its font
// manager are looked up at each call: the module makes the system at initialise and frees it when
// its context is left, while the factories stay registered until shutdown (assets leaving then
// reach no UI system).
class QeUIAssetFactory : public QeAssetFactory {
public:
    QeUIAssetFactory(QeIAllocPool* pool, QeUIHost& host) : QeAssetFactory(pool), host(&host) {}

protected:
    QeUISystem* system() const;
    QeUIFontManager* fonts() const; // null without an initialised UI system
    QeUIHost* host;
};

class QeUIPackageAssetFactory final : public QeUIAssetFactory {
public:
    using QeUIAssetFactory::QeUIAssetFactory;
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    void onAssetDestroy(QeDSTAsset*, uint64_t) override {}
    // Removes the package's screens and stages (a build still queued is dropped), frees the asset.
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    // Update thread: the packages that arrived since the last call start their builds, in order.
    void handOver();

private:
    bool forgetWaiting(QeUIAsset* asset); // true when it was still waiting
    QeCriticalSection waitingLock;
    QeUIAsset* firstWaiting = nullptr;
    QeUIAsset* lastWaiting = nullptr;
};

class QeUILayoutAssetFactory final : public QeUIAssetFactory {
public:
    using QeUIAssetFactory::QeUIAssetFactory;
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    // Releases the layout: its tree is destroyed and it leaves the UI system's lists, with the
    // UI system's render state as it was.
    void onAssetDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    // Update thread: the layouts that arrived since the last call start loading, in order.
    void handOver();

private:
    void forgetWaiting(QeUILayoutDSTAsset* asset);
    QeCriticalSection waitingLock;
    QeUILayoutDSTAsset* firstWaiting = nullptr;
    QeUILayoutDSTAsset* lastWaiting = nullptr;
};

class QeUIFontDatabaseAssetFactory final : public QeUIAssetFactory {
public:
    using QeUIAssetFactory::QeUIAssetFactory;
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    void onAssetDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;
};

class QeUIFontMetadataAssetFactory final : public QeUIAssetFactory {
public:
    using QeUIAssetFactory::QeUIAssetFactory;
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    void onAssetDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;
};

class QeUITextStyleAssetFactory final : public QeUIAssetFactory {
public:
    using QeUIAssetFactory::QeUIAssetFactory; // the host's language picks the styles' fonts
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    void onAssetDestroy(QeDSTAsset*, uint64_t) override {}
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;
};

class QeUIXAnimDatabaseAssetFactory final : public QeUIAssetFactory {
public:
    using QeUIAssetFactory::QeUIAssetFactory;
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    void onAssetDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;
};

} // namespace qevo
