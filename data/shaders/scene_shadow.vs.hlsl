// The test scene's shadow caster: position only, through the shadow camera's view-projection (the
// scene block of a shadow scene is its shadow camera's).
#include "scene_vertex_block.hlsli"

row_major float4x4 g_instanceModel;

float4 main(float3 position : POSITION) : SV_Position
{
    return mul(mul(float4(position, 1.0), g_instanceModel), g_sceneViewProjection);
}
