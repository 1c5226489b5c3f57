// The UI's pictures as loose files: the texture asset "iaid://ixo_package/ui/pictures/<name>.tga"
// is the picture file <data folder>/ui/pictures/<name>.tga, and its id is the 64-bit MD5 of that
// asset name, as bundles id their assets. An override names a picture by that id ("textureGuid").
// Lists are read on the caller's thread; nothing here keeps state.
#pragma once
#include <cstdint>

namespace qevo {

struct QeUIPictureFile {
    static constexpr uint32_t kMaxPath = 128;
    uint64_t assetId;
    char path[kMaxPath]; // under the data folder: "ui/pictures/<name>.tga"
};

// The asset id of the picture at `path` under the data folder ("ui/pictures/a.tga").
uint64_t qeUIPictureAssetId(const char* path);
// The TGA files under <dataFolder>/ui/pictures and its sub-folders (at most four deep), up to
// `room` of them, in no particular order; paths longer than kMaxPath are left out. The count.
uint32_t qeUIListPictureFiles(const char* dataFolder, QeUIPictureFile* out, uint32_t room);
// The file of `assetId` in `files`; null when none.
const QeUIPictureFile* qeUIFindPictureFile(const QeUIPictureFile* files, uint32_t count, uint64_t assetId);

} // namespace qevo
