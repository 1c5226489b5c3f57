// A terrain for tests and the physics benchmark: a ground source cut into tiles by the ground
// builder, every tile a quad-tree or kd-tree ground held by fixed objects (32 a piece), and its
// registration in a ground grid the way a terrain loader does it: clear, levels, buildGrid, then
// each chunk with the grid-unit rectangle of its tile.
#pragma once
#include "architecture/low_level/physics/QeGroundRegistry.h"
#include "architecture/low_level/physics/QePhysicsFixedObject.h"
#include "architecture/low_level/physics/QePhysicsGeom.h"
#include "architecture/low_level/physics/QePhysicsGeometry.h"
#include "architecture/low_level/physics/QePhysicsWorld.h"
#include "builder/GroundBuilder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace qetest {

struct TestTerrain {
    // False (with the builder's reason) when a tile does not fit its format or a ground or
    // fixed object cannot be made.
    bool build(qevo::QePhysicsWorld& world, const qetool::GroundSource& source, bool kd, float margin = 0.0f,
               std::string* error = nullptr)
    {
        for (int k = 0; k < 3; ++k)
            extent[k] = extent[k + 3] = source.vertices[k];
        for (size_t i = 0; i < source.vertices.size(); ++i) {
            extent[i % 3] = std::min(extent[i % 3], source.vertices[i]);
            extent[i % 3 + 3] = std::max(extent[i % 3 + 3], source.vertices[i]);
        }
        std::vector<qetool::GroundTile> tiles = qetool::cutGroundTiles(source);
        blocks.reserve(tiles.size()); // grounds keep pointers into the blocks
        for (const qetool::GroundTile& tile : tiles) {
            blocks.emplace_back();
            bool built = kd ? qetool::buildKdTreeBlock(source, tile, &blocks.back(), error)
                            : qetool::buildQuadTreeBlock(source, tile, &blocks.back(), error);
            if (!built)
                return false;
            qevo::QePhysicsGeom* g = nullptr;
            if (kd) {
                qevo::QePhysicsKdTreeDesc desc;
                desc.groundData = blocks.back().data();
                desc.groundDataSize = uint32_t(blocks.back().size());
                desc.geom.margin = margin;
                g = world.createKdTree(desc);
            } else {
                qevo::QePhysicsQuadTreeDesc desc;
                desc.groundData = blocks.back().data();
                desc.groundDataSize = uint32_t(blocks.back().size());
                desc.geom.margin = margin;
                g = world.createQuadTree(desc);
            }
            if (g == nullptr)
                return false;
            grounds.push_back(g);
            float size = source.tileSize > 0.0f ? source.tileSize : std::max(extent[3] - extent[0], extent[5] - extent[2]);
            float x0 = extent[0] + float(tile.ix) * size, z0 = extent[2] + float(tile.iz) * size;
            ranges.push_back({unit(x0, 0), unit(z0, 2), unit(x0 + size, 0) - 1, unit(z0 + size, 2) - 1});
        }
        for (size_t first = 0; first < grounds.size(); first += qevo::QE_PHYSICS_MAX_FIXED_GEOMETRIES) {
            qevo::QePhysicsFixedObjectDesc desc;
            for (size_t i = first; i < grounds.size() && i < first + qevo::QE_PHYSICS_MAX_FIXED_GEOMETRIES; ++i)
                desc.geometries[desc.geometryCount++] = grounds[i];
            qevo::QePhysicsFixedObject* owner = world.createFixedObject(desc);
            if (owner == nullptr)
                return false;
            owners.push_back(owner);
        }
        return true;
    }

    // Every ground into the registry with one level for all top cells. Kd-tree chunks carry only
    // their own box, so the registry is given the terrain's extent first.
    qevo::QEerrno registerIn(qevo::QeGroundRegistry& registry, qevo::QeIAllocPool& pool, int32_t level) const
    {
        registry.clear();
        std::vector<int32_t> levels(qevo::QE_GROUND_TOP_CELLS, level);
        qevo::QEerrno err = registry.buildGrid(levels.data(), &pool);
        if (err == qevo::QE_OK && !grounds.empty() && grounds[0]->getKind() == qevo::QE_PHYSICS_KD_TREE)
            err = registry.setBounds(qevo::QeVector4{extent[0], extent[1], extent[2], 1.0f},
                                     qevo::QeVector4{extent[3], extent[4], extent[5], 1.0f});
        for (size_t i = 0; i < grounds.size() && err == qevo::QE_OK; ++i)
            err = registry.add(grounds[i], ranges[i][0], ranges[i][1], ranges[i][2], ranges[i][3]);
        return err;
    }

    // Grid units of a world coordinate (axis 0: X, 2: Z) over the terrain's extent, 0..65536.
    int32_t unit(float v, int axis) const
    {
        double u = (double(v) - extent[axis]) * 65536.0 / (double(extent[axis + 3]) - extent[axis]);
        return int32_t(std::clamp(std::floor(u + 1e-6), 0.0, 65536.0));
    }

    std::vector<std::vector<uint8_t>> blocks;
    std::vector<qevo::QePhysicsGeom*> grounds;
    std::vector<std::array<int32_t, 4>> ranges; // x0, z0, x1, z1 in grid units
    std::vector<qevo::QePhysicsFixedObject*> owners;
    float extent[6] = {}; // minimum x, y, z, maximum x, y, z
};

} // namespace qetest
