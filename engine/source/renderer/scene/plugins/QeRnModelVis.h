// The new-model visibility job: per view, each model of a range of records is tested by LOD
// group level, masks, PVS bit, frustum, last LOD range and contribution (radius / distance
// against the threshold); its LOD level is picked inside its level window, and every mesh of the
// level that passes its own tests gets, per material and scene, one visible item with its sort
// key and its commands (written with one atomic append). The records are read-only to the jobs;
// jobs of several views may append to the same lists concurrently.
#pragma once
#include "renderer/scene/frame/QeRnFrame.h"

#include <cstdint>

namespace qevo {

class QeRnCommandBuilder;
class QeRnVisibleList;
struct QeJob;
struct QeRnVisibleItem;

struct QeRnModelPassEntry {
    uint32_t passBits;
    uint32_t stageBit;
    const uint8_t* stateBlock; // the material's technique block for the pass
    uint32_t stateBytes;
};

struct QeRnModelMaterial {
    const uint8_t* drawBuffer; // the mesh's geometry commands
    uint32_t drawBytes;
    const QeRnModelPassEntry* passes;
    uint32_t passCount;
    uint16_t group;
    uint32_t reverseBits; // pass bits that sort back to front
    uint8_t subKey;
    uint8_t blendCapable;
    uint8_t skinned;
    uint32_t stageMask; // stage bits the material has passes for
};

constexpr uint32_t QE_RN_MESH_UNSKINNED = 0x80000000u; // in the skin word

struct QeRnModelMesh {
    const QeRnModelMaterial* materials;
    uint32_t materialCount;
    uint32_t sphereWord; // bits 0-11 sphere index, 12-27 byte offset of the mesh's constants
    uint32_t skinWord;   // bits 0-11 bytes of the mesh's constants; QE_RN_MESH_UNSKINNED
};

struct QeRnModelLevel {
    float range; // drawn while the eye is nearer than this
    uint32_t meshCount;
    const QeRnModelMesh* meshes;
};

struct QeRnModelSkinEntry {
    const void* address; // commands setting the mesh's palette for one main view
    uint32_t size;
    uint32_t extra[2];
};

// What the job reads of one model; owned by the new-model plugin, one per object and list.
struct QeRnModelRecord {
    int16_t groupSlot;  // -1 none
    int8_t groupLevel;  // -1 none
    uint8_t levelLimit; // 255: none
    const uint32_t* sceneIdMask;    // four words
    uint32_t passBits;
    const uint32_t* sceneTypeWords; // word 0 the model's, word 1 + j mesh j's
    uint32_t pvsBitCount;
    uint32_t pvsFirstBit;
    const float* spheres; // float4 centre and radius; sphere 0 bounds the model
    uint32_t levelCount;
    const QeRnModelLevel* levels;
    const uint8_t* levelWindow; // first and last level drawn
    uint8_t layer;
    const uint8_t* constants;   // the object's constant block
    const QeRnModelSkinEntry* skinTable; // null without skin; per mesh four entries
    const uint32_t* stagePair;  // the model's stage bit and its blend stage bit
    uint32_t objectIndex;       // the owner's key
    void* object;
};

enum QeRnModelVisFlags : uint8_t {
    QE_RN_VIS_TRACK_LIMITED = 1,
    QE_RN_VIS_SKIP_SKINNED = 2,
    QE_RN_VIS_FORCE_LAST_LOD = 4,
};

struct QeRnModelVisRequest {
    QeRnVisibilityRequest view;
    QeVector4 planes[6]; // the view's frustum with normals out (plane value negative inside)
    uint32_t mainPassBit;
    uint32_t blendLodStageBit;
    uint32_t defaultStageBit;
    uint32_t mainSceneBit;
    float contributionThreshold;
    float drawDistance;
    uint8_t flags; // QeRnModelVisFlags
    uint32_t lodStageBits[3]; // "defaultLOD1" to "defaultLOD3"
    uint32_t localPlayerCount;
    uint32_t shaderLodPassBit; // the gate of shader levels: the "main" pass bit
};

// One job's share of a view.
struct QeRnModelVisJobData {
    const QeRnModelVisRequest* request;
    const QeRnSceneVisDesc* descs;  // the view's scenes, in view order
    QeRnVisibleList* const* lists;  // one per scene; null entries take nothing
    uint32_t sceneCount;
    const int16_t* groupRow;        // null: no group test
    const QeRnModelRecord* models;
    uint32_t modelCount;
};

// Fills request->planes from request->view.frustum so that the inside is negative whichever
// way the frustum's normals point.
void qeRnModelVisSetPlanes(QeRnModelVisRequest* request);
// The six planes of `frustum` turned so that the inside is negative, into planes[0..5].
void qeRnFrustumPlanesOut(const QeFrustum& frustum, QeVector4* planes);
// Runs one share on the calling thread.
void qeRnModelVisRun(const QeRnModelVisJobData& data);
// Job function; user value: the address of a QeRnModelVisJobData.
void qeRnModelVisJob(const QeJob* job, void* workspace);

// Builds one item's commands in `builder` and stores them in the scene's draw-call buffer: 47
// {constants, bytes}, the skin entry (37) in main scenes for skinned materials, 11 {4}, per
// matching pass 41 and 37, then 40. The item gets no commands when they do not fit.
void qeRnWriteModelItem(QeRnVisibleItem* item, const QeRnModelMaterial& material, const QeRnModelVisRequest& request,
                        const QeRnSceneVisDesc& desc, const uint8_t* constants, uint32_t constantBytes,
                        const QeRnModelSkinEntry* skinEntries, const uint32_t* stagePair, uint32_t shaderLevel,
                        QeRnCommandBuilder& builder);

} // namespace qevo
