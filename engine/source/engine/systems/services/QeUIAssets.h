// The UI module's font and text-style assets. A font arrives as two assets matched by its name:
// the font database ('UIFD', its shader effects) and the glyph metadata ('UIFM'); each is read
// into the UI system's font manager when it arrives and taken out again when it leaves, so a
// font is usable while both are loaded. A text-style document ('UITS') adds its styles to the
// manager; its styles stay when it leaves. The manager copies what it reads, so no record keeps
// the section's block. An XAnim database ('UIXA') is registered with the UI system while its asset
// is loaded. Factories run on the thread that steps the bundle section.
#pragma once
#include "architecture/low_level/assets/QeAssetFactory.h"
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/values/QeValueType.h"

namespace qevo {

class QeUIFontManager;
class QeUISystem;

enum : uint32_t {
    QE_UI_FONT_DATABASE_ASSET = qeFourCC("UIFD"),
    QE_UI_FONT_METADATA_ASSET = qeFourCC("UIFM"),
    QE_UI_TEXT_STYLE_ASSET = qeFourCC("UITS"),
    QE_UI_XANIM_DATABASE_ASSET = qeFourCC("UIXA"),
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

// The factories' shared part: the UI system whose font manager they fill (the manager is looked
// up at each call: it exists once the system is initialised).
class QeUIAssetFactory : public QeAssetFactory {
public:
    QeUIAssetFactory(QeIAllocPool* pool, QeUISystem& ui) : QeAssetFactory(pool), ui(&ui) {}

protected:
    QeUIFontManager* fonts() const;
    QeUISystem* ui;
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
    using QeUIAssetFactory::QeUIAssetFactory;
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
