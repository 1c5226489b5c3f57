// Shared pieces of the render component tests: template properties for one component scope, an
// asset resolver over a table of assets, and a writer of hierarchical model packages.
#pragma once
#include "base/core/values/QeValueList.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/world/builder/QeGameObjectAssetResolver.h"
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"
#include "engine/systems/world/components/QeGameComponent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace qetest {

// The defaults of one component scope "c" and a build context entered into it.
struct QeComponentProps {
    // Owned by this struct: created from the pool in the constructor and handed back by destroy()
    // in the destructor. The template and the context hold plain pointers to it and to tpl, so use
    // the object where it was built rather than copying it.
    qevo::QeValueList* list;
    qevo::QeIValueTree* scope = nullptr;
    qevo::QeGameObjectTemplate tpl{};
    qevo::QeGameObjectBuildContext context;

    // The child scope has to exist before it can be filed under "c". After that the template takes
    // the list as its defaults, and the context finds them through the template.
    explicit QeComponentProps(qevo::QeIAllocPool& pool) : list(qevo::QeValueList::create(pool))
    {
        EXPECT_EQ(list->createChild(0, 0, &scope), qevo::QE_OK);
        EXPECT_EQ(list->addChild("c", scope), qevo::QE_OK);
        tpl.defaults = list;
        context.objectTemplate = &tpl;
    }
    ~QeComponentProps() { list->destroy(); }
    QeComponentProps& set(const char* property, const qevo::QeValueType* type, const char* text)
    {
        // A failed conversion is recorded with the property name but does not stop the test, so
        // calls can still be chained.
        EXPECT_EQ(scope->setFromText(property, type, text), qevo::QE_OK) << property;
        return *this;
    }
    QeComponentProps& setU64(const char* property, uint64_t value)
    {
        return set(property, qevo::qeValueTypeUInt64(), std::to_string(value).c_str());
    }
    QeComponentProps& setFloat(const char* property, float value)
    {
        // The value passes through text with six decimals: 0.25f becomes "0.250000", while
        // 0.0000001f would become "0.000000".
        return set(property, qevo::qeValueTypeFloat(), std::to_string(value).c_str());
    }
};

// Names the component "c" so its initialise enters the scope above.
inline void qeNameComponent(qevo::QeGameComponent& component) { component.name.set("c"); }

class QeTableResolver : public qevo::QeGameObjectAssetResolver {
public:
    QeTableResolver() : qevo::QeGameObjectAssetResolver(nullptr) {}
    qevo::QeDSTAsset* resolve(uint64_t id) override
    {
        // Uses find rather than operator[], so asking for an unknown id yields nullptr and leaves
        // no empty entry in the table.
        auto it = assets.find(id);
        return it != assets.end() ? it->second : nullptr;
    }
    std::map<uint64_t, qevo::QeDSTAsset*> assets;
};

// A hierarchical model package: header {0, model table offset, node table offset}, the node
// table, then the model table.
struct QeHierPackage {
    struct Node {
        std::string name;
        uint32_t firstChild, childCount;
    };
    struct Piece {
        std::string name;
        uint64_t modelId;
        uint32_t firstChild, childCount;
        float tx = 0, ty = 0, tz = 0; // translation of the local matrix
    };
    std::vector<Node> nodes;
    std::vector<Piece> pieces;

    static void putU32(std::vector<uint8_t>& out, uint32_t v)
    {
        // Writes the low byte first whatever the host's order: 0x01020304 goes out as 04 03 02 01.
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    }
    static void putFloat(std::vector<uint8_t>& out, float f)
    {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        putU32(out, bits);
    }
    static void putName(std::vector<uint8_t>& out, const std::string& name)
    {
        // The field is 32 bytes wide. Shorter names are padded with zeros, longer ones are cut,
        // and a name of 32 characters or more leaves no terminator.
        for (size_t i = 0; i < 32; ++i)
            out.push_back(i < name.size() ? uint8_t(name[i]) : 0);
    }
    static void putMatrix(std::vector<uint8_t>& out, float tx, float ty, float tz)
    {
        // An identity matrix with the translation in elements 12 to 14.
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, tx, ty, tz, 1};
        for (float f : m)
            putFloat(out, f);
    }
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out;
        const uint32_t nodeOffset = 12;
        // The node table is a 4 byte count plus 168 bytes per node: 32 for the name, two matrices
        // of 64 and two counters of 4. With two nodes the pieces start at 12 + 4 + 336 = 352. Any
        // change to the node loop below must change the 168 too.
        const uint32_t pieceOffset = nodeOffset + 4 + 168 * uint32_t(nodes.size());
        putU32(out, 0);
        // The piece offset comes before the node offset, although the node table is written first.
        putU32(out, pieceOffset);
        putU32(out, nodeOffset);
        putU32(out, uint32_t(nodes.size()));
        for (const Node& n : nodes) {
            putName(out, n.name);
            putMatrix(out, 0, 0, 0);
            putU32(out, n.firstChild);
            putU32(out, n.childCount);
            putMatrix(out, 0, 0, 0);
        }
        putU32(out, uint32_t(pieces.size()));
        for (const Piece& p : pieces) {
            putName(out, p.name);
            // The id is written as two 32 bit words, low half first.
            putU32(out, uint32_t(p.modelId));
            putU32(out, uint32_t(p.modelId >> 32));
            putMatrix(out, p.tx, p.ty, p.tz);
            putU32(out, p.firstChild);
            putU32(out, p.childCount);
        }
        return out;
    }
};

} // namespace qetest
