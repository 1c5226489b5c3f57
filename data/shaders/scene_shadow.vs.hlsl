// The test scene's shadow caster: position only, through the shadow camera's view-projection (the
// scene block of a shadow scene is its shadow camera's).
#include "scene_vertex_block.hlsli"
// The shadow block, as the receivers of the same material type have it: a type places its
// instance constants by its first pass's buffers, so every pass's buffers line up (the block is
// read below, weighted 0, only so that the compiler keeps it).
#include "scene_shadow_block.hlsli"

row_major float4x4 g_instanceModel;

float4 main(float3 position : POSITION) : SV_Position
{
    return mul(mul(float4(position, 1.0), g_instanceModel), g_sceneViewProjection) + g_shadow0POI * 0.0;
}
