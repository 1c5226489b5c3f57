// The render side of skid marks and blob shadows: the trail copy drawn this frame, the blob
// records that arrived as commands, the skid-mark styles and the draw records of both. Render
// thread only, apart from synchronise, which the main loop's synchronise step calls while the
// update thread is idle.
#pragma once
#include "kart/ribbons/RibbonInstance.h"
#include "kart/skids/SkidBlobs.h"
#include "kart/skids/SkidTrails.h"

#include <cstdint>

namespace qevo {
class QeFrameBuffer;
struct QeRnSceneJobRequest;
} // namespace qevo

namespace game {

class SceneRecordSink;

class RibbonGpuServices;

// The blob materials, by material choice.
extern const char* const kSkidBlobMaterialUris[2];

// What the update side knows of the styles: names and material URIs, one per skid-mark database
// entry. The render side takes a copy in the synchronise step.
struct SkidStyleSources {
    static constexpr uint32_t kMaxStyles = 32;
    static constexpr uint32_t kNameBytes = 16;
    static constexpr uint32_t kUriBytes = 128;
    char names[kMaxStyles][kNameBytes]; // cut to 15 characters
    char uris[kMaxStyles][kUriBytes];   // cut to 127 characters
    uint32_t count;
    uint32_t version; // changes with every new set

    int32_t add(const char* name, const char* uri); // -1 when full
    int32_t find(const char* name) const;           // exact; -1 when absent
};

// A skid-mark style: one per skid-mark database entry.
struct SkidStyle {
    static constexpr uint32_t kNameBytes = SkidStyleSources::kNameBytes;
    char name[kNameBytes];   // cut to 15 characters
    char uri[SkidStyleSources::kUriBytes];
    bool resolved;           // its material was found since the style arrived
    bool hasMaterial;
    RibbonMaterialInfo material;
    int32_t pointsRegister;    // "m_points", vertex stage; -1 absent
    int32_t alphaFadeRegister; // "m_alphaFade", pixel stage; -1 absent
};

// The blob material and the registers of its constants; -1 when absent.
struct SkidBlobMaterial {
    bool present;
    RibbonMaterialInfo material;
    int32_t centreRegister, tangentRegister, binormalRegister, mappingRegister; // vertex stage
    int32_t tintRegister;                                                       // pixel stage
};

// A view the records are written for.
struct SkidView {
    qevo::QeVector4 camera;
    uint32_t passMask;
    uint32_t passId; // of the "default" pass
};

// Trail record: select pass, the points ("m_points", count x 2 vectors), the colour
// ("m_alphaFade"), the strip's vertex buffer and its draw, per matching pass; then the end.
bool skidWriteTrailRecord(const SkidTrail& trail, const SkidStyle& style, const SkidView& view, void* stripBuffer,
                          qevo::QeFrameBuffer& scratch);
// Blob record: select pass, centre, tangent, binormal, mapping, tint, the quad's buffers, a
// triangle list of two triangles, per matching pass; then the end.
bool skidWriteBlobRecord(const SkidBlobRecord& blob, const SkidBlobMaterial& material, const SkidView& view,
                         void* quadVertices, void* quadIndices, qevo::QeFrameBuffer& scratch);

class SkidMarkRenderer {
public:
    static constexpr uint32_t kMaxStyles = 32;
    static constexpr uint32_t kStripPairs = SkidTrail::kPoints;

    SkidMarkRenderer();

    // Update thread idle: the trails the render side draws until the next synchronise.
    void synchronise(const SkidTrailSet& written);
    // Command 2: one blob record; slots of 100 and above are ignored.
    void receiveBlob(const SkidBlobRecord& record);
    // Command 3: the slot is free again (nothing drawn for it).
    void freeBlob(uint16_t slot);

    // Styles are replaced as a whole; a style whose name is longer than 15 characters is cut.
    void clearStyles() { styleCount = 0; }
    // `material` null: a style that draws nothing. -1 when the table is full.
    int32_t addStyle(const char* name, const RibbonMaterialInfo* material, int32_t pointsRegister,
                     int32_t alphaFadeRegister);
    int32_t findStyle(const char* name) const; // exact; -1 when absent
    uint32_t getStyleCount() const { return styleCount; }
    void setBlobMaterial(uint32_t choice, const SkidBlobMaterial& material);
    void setMeshes(void* strip, void* quadVertices, void* quadIndices);
    // Synchronise step: a new set of style sources replaces the styles (their materials unresolved).
    void takeStyles(const SkidStyleSources& sources);
    // Render thread: looks up the materials of the styles and blobs not found yet.
    void resolveMaterials(RibbonGpuServices& services);

    // The records of every drawable trail and blob for one view whose sphere is inside `planes`
    // (six, normals in; null: every sphere), given to `sink`; the number it took.
    uint32_t writeTrails(const SkidView& view, SceneRecordSink& sink, const qevo::QeVector4* planes = nullptr) const;
    uint32_t writeBlobs(const SkidView& view, SceneRecordSink& sink, const qevo::QeVector4* planes = nullptr) const;
    // The same, appended to `commands` (records it has no room for are dropped).
    uint32_t writeTrails(const SkidView& view, qevo::QeFrameBuffer& commands) const;
    uint32_t writeBlobs(const SkidView& view, qevo::QeFrameBuffer& commands) const;
    // Trails and blobs as visible items of every scene of the request, drawn with the passes of
    // stage `stageId`; the items listed.
    uint32_t addSceneItems(const qevo::QeRnSceneJobRequest& request, uint32_t stageId) const;

    const SkidTrailSet& getDrawn() const { return drawn; }
    const SkidBlobRecord& getBlob(uint32_t slot) const { return blobs[slot]; }

private:
    SkidTrailSet drawn;
    SkidBlobRecord blobs[SkidBlobSlots::kSlots];
    SkidStyle styles[kMaxStyles];
    uint32_t styleCount = 0;
    SkidBlobMaterial blobMaterials[2] = {};
    bool blobsResolved = false;
    uint32_t styleVersion = 0;
    void* stripBuffer = nullptr;
    void* quadVertices = nullptr;
    void* quadIndices = nullptr;
};

} // namespace game
