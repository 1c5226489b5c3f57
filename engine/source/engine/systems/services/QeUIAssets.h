// The UI module's font and text-style assets. A font arrives as two assets matched by its name:
// the font database ('UIFD', its shader effects) and the glyph metadata ('UIFM'); each is read
// into the UI system's font manager when it arrives and taken out again when it leaves, so a
// font is usable while both are loaded. A text-style document ('UITS') adds its styles to the
// manager; its styles stay when it leaves. The manager copies what it reads, so no record keeps
// the section's block. An XAnim database ('UIXA') is registered with the UI system while its asset
// is loaded. A UI package ('UIDF') is built into the UI system's screens and stages over frames
// and removed when it leaves; a layout ('UILD') is read into an element tree over frames and
// released when it leaves. Factories run on the thread that steps the bundle section; packages and
// layouts reach and leave the UI system on its own (update) thread, handed over at the module's
// next update, so each keeps its own copy of its document until the UI system has let it go.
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

// Where an asset the UI system reads on its own thread is between the factory and the UI
// system; changed under the factory's lock.
enum class QeUIHandOver : uint8_t {
    kNone,      // not for the UI system (its document is malformed), or let go by it
    kArriving,  // queued for the next hand-over
    kHandedOver,
    kLeaving,   // queued for the UI system to let it go at the next hand-over
};

// An asset's own copy of its document's bytes, from the factory's pool.
struct QeUIAssetBytes {
    void* data = nullptr;
    uint32_t size = 0;
};

// A UI package: the document the UI system builds from, kept until it is removed. `loading` is
// set while the build runs and cleared by its completion.
class QeUIAsset : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "UIAsset", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    explicit QeUIAsset(QeUIOwner& owner, QeUIFactoryRegistry& factories) : document(owner, factories) {}
    QeUIPackageDocument document; // reads `bytes`
    QeUIAssetBytes bytes;
    uint32_t package = 0; // the UI system's number, 0 when it was never handed over
    uint32_t builtBy = 0; // the serial of the UI system numbering it (a later one's numbers differ)
    std::atomic<bool> loading{false};
    QEerrno result = QE_OK; // the build's, once it has finished
    QeUIHandOver handOver = QeUIHandOver::kNone;
    // Links of the factory's queues: one of each, as a departure may come while the hand-over
    // still walks the arrivals it took.
    QeUIAsset* nextArriving = nullptr;
    QeUIAsset* nextLeaving = nullptr;
};

// A layout: its document and load state (the UI system keeps it in its lists while loading or
// loaded), and whether it was handed to the UI system at all.
class QeUILayoutDSTAsset : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "UILayoutAsset", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }
    QeUILayoutAsset layout; // reads `bytes`
    QeUIAssetBytes bytes;
    bool handedOver = false; // the UI system lists it (update thread)
    bool bufferGone = false; // its section let it go while it was still leaving: freed once released
    QeUIHandOver handOver = QeUIHandOver::kNone;
    QeUILayoutDSTAsset* nextArriving = nullptr;
    QeUILayoutDSTAsset* nextLeaving = nullptr;
};

// Assets in the order they were queued, linked through their `Link`.
template <class Asset, Asset* Asset::*Link>
struct QeUIAssetQueue {
    Asset* first = nullptr;
    Asset* last = nullptr;
    void push(Asset* asset)
    {
        asset->*Link = nullptr;
        (last != nullptr ? last->*Link : first) = asset;
        last = asset;
    }
    bool remove(Asset* asset); // true when it was queued
    Asset* takeAll()
    {
        Asset* all = first;
        first = last = nullptr;
        return all;
    }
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
    ~QeUIPackageAssetFactory() override; // frees the packages still queued, telling no UI system
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    void onAssetDestroy(QeDSTAsset*, uint64_t) override {}
    // A package never handed over is freed at once; one the UI system has is queued: its screens
    // and stages are removed (a build still queued is dropped) and it is freed at the next hand-over.
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    // Update thread: the packages that left since the last call are removed and freed, then those
    // that arrived start their builds, in order.
    void handOver();
    // The departures only (before the UI system goes).
    void releaseDepartures();

private:
    void releaseAll(QeUIAsset* first); // the taken departures, in order
    void release(QeUIAsset* package);
    void free(QeUIAsset* package);
    QeCriticalSection queueLock;
    QeUIAssetQueue<QeUIAsset, &QeUIAsset::nextArriving> arrivals;
    QeUIAssetQueue<QeUIAsset, &QeUIAsset::nextLeaving> departures;
};

class QeUILayoutAssetFactory final : public QeUIAssetFactory {
public:
    using QeUIAssetFactory::QeUIAssetFactory;
    ~QeUILayoutAssetFactory() override; // frees the layouts still queued, telling no UI system
    QeDSTAsset* onAssetBufferCreate(const QeDataBlock& data, const QeDataBlock& temp, uint64_t assetId,
                                    const QeAssetPlacement& placement) override;
    // Queues the layout's release: at the next hand-over its tree is destroyed and it leaves the
    // UI system's lists, with the UI system's render state as it was. One never handed over is
    // only taken off the arrivals.
    void onAssetDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    // Frees the asset, or has the hand-over free it once its queued release has run.
    void onAssetBufferDestroy(QeDSTAsset* asset, uint64_t assetId) override;
    // Update thread: the layouts that left since the last call are released, then those that
    // arrived start loading, in order.
    void handOver();
    // The departures only (before the UI system goes).
    void releaseDepartures();

private:
    void free(QeUILayoutDSTAsset* layout);
    QeCriticalSection queueLock;
    QeUIAssetQueue<QeUILayoutDSTAsset, &QeUILayoutDSTAsset::nextArriving> arrivals;
    QeUIAssetQueue<QeUILayoutDSTAsset, &QeUILayoutDSTAsset::nextLeaving> departures;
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
