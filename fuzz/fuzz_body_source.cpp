// Body sources (the body builder's XML) on arbitrary bytes: parsing either refuses with a reason
// or gives sets whose joints name bodies of their set and whose meshes name their own vertices,
// and whatever parses writes an asset. File names are read under a root that holds nothing.
#include "builder/BodyBuilder.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    qetool::BodySource source;
    std::string error;
    if (!qetool::parseBodySource(text, "/nonexistent-fuzz-root", &source, &error)) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    for (const qetool::BodySet& set : source.sets) {
        for (const qetool::BodyJoint& joint : set.joints)
            for (int32_t index : {joint.firstBody, joint.secondBody})
                if (index < -1 || index >= int32_t(set.bodies.size()))
                    __builtin_trap();
        for (const qetool::BodyRecord& body : set.bodies)
            for (const qetool::BodyShape& shape : body.shapes)
                for (uint32_t index : shape.indices)
                    if (index >= shape.vertices.size() / 3)
                        __builtin_trap();
    }
    if (qetool::writeBodyAsset(source).size() < 8)
        __builtin_trap();
    return 0;
}
