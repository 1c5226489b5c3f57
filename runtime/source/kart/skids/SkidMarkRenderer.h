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
class QeRnVisibleList;
struct QeJob;
struct QeRnSceneJobRequest;
struct QeRnSceneVisDesc;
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

// One pass of a trail: select pass, the points ("m_points", count x 2 vectors), `colour`
// ("m_alphaFade"), the strip's vertex buffer, its topology and draw; false when it did not fit.
bool skidWriteTrailPass(const SkidTrail& trail, const qevo::QeVector4& colour, const SkidStyle& style,
                        const RibbonMaterialPass& pass, void* stripBuffer, qevo::QeFrameBuffer& scratch);
// Trail record: the distance-faded trail's pass for every matching pass of the style, then the end.
bool skidWriteTrailRecord(const SkidTrail& trail, const SkidStyle& style, const SkidView& view, void* stripBuffer,
                          qevo::QeFrameBuffer& scratch);
// Blob record: select pass, centre, tangent, binormal, mapping, tint, the quad's buffers, a
// triangle list of two triangles, per matching pass; then the end.
bool skidWriteBlobRecord(const SkidBlobRecord& blob, const SkidBlobMaterial& material, const SkidView& view,
                         void* quadVertices, void* quadIndices, qevo::QeFrameBuffer& scratch);

class SkidMarkRenderer;

// What one strip-drawing job reads: the camera of one view and its scenes (each a draw-call
// buffer with its passes and sort kind, and the visible list its items go to; a null list takes
// no draws), and its range of the render list. Lives in frame memory until the jobs have run.
struct alignas(16) SkidStripJobData {
    qevo::QeVector4 planes[6]; // the view's frustum, normals in
    qevo::QeVector4 camera;
    const qevo::QeRnSceneVisDesc* scenes;
    qevo::QeRnVisibleList* const* lists;
    uint32_t sceneCount;
    uint32_t defaultPass; // the stage of the "default" pass
    uint32_t first, end;  // render-list range, end exclusive
    const SkidMarkRenderer* renderData;
};

class SkidMarkRenderer {
public:
    static constexpr uint32_t kMaxStripJobs = 5;
    static constexpr uint32_t kPacketBytes = 2048; // one pass of a full trail takes about 1,100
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
    // Render thread: the style table's materials and their "m_points" and "m_alphaFade"
    // registers, and the blob materials, looked up again.
    void buildMaterialTable(RibbonGpuServices& services);
    // Render thread, before the frame's visibility jobs: the trails that can be drawn (two points
    // or more and a style with a material) in trail order.
    void buildRenderList();
    uint32_t getRenderCount() const { return renderCount; }

    // The records of every drawable blob for one view whose sphere is inside `planes` (six,
    // normals in; null: every sphere), given to `sink`; the number it took.
    uint32_t writeBlobs(const SkidView& view, SceneRecordSink& sink, const qevo::QeVector4* planes = nullptr) const;
    // The same, appended to `commands` (records it has no room for are dropped).
    uint32_t writeBlobs(const SkidView& view, qevo::QeFrameBuffer& commands) const;

    // The render list split into up to five contiguous ranges for the request's view, drawn
    // with the passes of stage `stageId`: the number of jobs written to `jobs`.
    uint32_t prepareStripJobs(const qevo::QeRnSceneJobRequest& request, uint32_t stageId,
                              SkidStripJobData jobs[kMaxStripJobs]) const;
    // Job entry: buffer 0 is one SkidStripJobData.
    static void drawStripsJob(const qevo::QeJob* job, void* workspace);
    // Culls, fades and lists one range: an item and packet per strip, scene and matching pass.
    static void drawStrips(const SkidStripJobData& job);
    // Trails through the strip jobs, appended to the request's job list (drawn here when it has
    // none or no room), and blobs listed here, in every scene of the request.
    void addSceneItems(const qevo::QeRnSceneJobRequest& request, uint32_t stageId) const;

    const SkidStyle& getStyle(uint32_t i) const { return styles[i]; }
    const SkidTrailSet& getDrawn() const { return drawn; }
    const SkidBlobRecord& getBlob(uint32_t slot) const { return blobs[slot]; }

private:
    void addStripJobs(const qevo::QeRnSceneJobRequest& request, uint32_t stageId) const;

    SkidTrailSet drawn;
    SkidBlobRecord blobs[SkidBlobSlots::kSlots];
    SkidStyle styles[kMaxStyles];
    uint32_t styleCount = 0;
    SkidBlobMaterial blobMaterials[2] = {};
    bool blobsResolved = false;
    uint32_t styleVersion = 0;
    uint8_t renderList[SkidTrailSet::kTrails]; // indices into `drawn`
    uint32_t renderCount = 0;
    void* stripBuffer = nullptr;
    void* quadVertices = nullptr;
    void* quadIndices = nullptr;
};

} // namespace game
