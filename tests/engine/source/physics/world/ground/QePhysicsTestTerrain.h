// A terrain for tests and the physics benchmark: a ground source cut into tiles by the ground
// builder, every tile a quad-tree or kd-tree ground held by fixed objects (32 a piece), and its
// registration in a ground grid the way a terrain loader does it: clear, levels, buildGrid, then
// each chunk with the grid-unit rectangle of its tile. As in a terrain container, the grid spans
// a power-of-two number of tiles from the terrain's corner and its sub-cells are no bigger than a
// tile, so each sub-cell names the one tile covering it (a tile holds only its own part of the
// ground).
#pragma once
#include "builder/GroundBuilder.h"
#include "physics/world/ground/QeGroundRegistry.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/world/QePhysicsFixedObject.h"
#include "physics/world/world/QePhysicsWorld.h"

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
            places.push_back({tile.ix, tile.iz});
        }
        const float size = source.tileSize > 0.0f ? source.tileSize : std::max(extent[3] - extent[0], extent[5] - extent[2]);
        int32_t most = 0;
        for (const std::array<int32_t, 2>& p : places)
            most = std::max({most, p[0], p[1]});
        side = 1;
        while (side <= most)
            side *= 2;
        span = double(size) * side;
        const int32_t units = 65536 / side;
        for (const std::array<int32_t, 2>& p : places)
            ranges.push_back({p[0] * units, p[1] * units, (p[0] + 1) * units - 1, (p[1] + 1) * units - 1});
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

    // Every ground into the registry with one level for all top cells (at least the one whose
    // sub-cells are the tiles), over the tiles' power-of-two square.
    qevo::QEerrno registerIn(qevo::QeGroundRegistry& registry, qevo::QeIAllocPool& pool, int32_t level) const
    {
        registry.clear();
        int32_t tileLevel = 0;
        while ((32 << tileLevel) < side)
            ++tileLevel;
        std::vector<int32_t> levels(qevo::QE_GROUND_TOP_CELLS, std::max(level, tileLevel));
        qevo::QEerrno err = registry.buildGrid(levels.data(), &pool);
        if (err == qevo::QE_OK)
            err = registry.setBounds(qevo::QeVector4{extent[0], extent[1], extent[2], 1.0f},
                                     qevo::QeVector4{float(extent[0] + span), extent[4], float(extent[2] + span), 1.0f});
        for (size_t i = 0; i < grounds.size() && err == qevo::QE_OK; ++i)
            err = registry.add(grounds[i], ranges[i][0], ranges[i][1], ranges[i][2], ranges[i][3]);
        return err;
    }

    std::vector<std::vector<uint8_t>> blocks;
    std::vector<qevo::QePhysicsGeom*> grounds;
    std::vector<std::array<int32_t, 2>> places; // each ground's tile column and row
    std::vector<std::array<int32_t, 4>> ranges; // x0, z0, x1, z1 in grid units
    int32_t side = 1;                           // tiles a side of the grid
    double span = 0.0;                          // of the grid, X and Z
    std::vector<qevo::QePhysicsFixedObject*> owners;
    float extent[6] = {}; // minimum x, y, z, maximum x, y, z
};

} // namespace qetest
