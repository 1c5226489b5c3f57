// The environment's sun disc: a square whose corners p1-p4 lie around the sun's direction,
// carried with the eye so the sun stays as far away wherever the camera goes.
#include "scene_vertex_block.hlsli"

float4 p1;
float4 p2;
float4 p3;
float4 p4;

struct VertexOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

VertexOut main(float2 corner : POSITION)
{
    VertexOut o;
    const float3 corner0 = lerp(p1.xyz, p2.xyz, corner.y);
    const float3 corner1 = lerp(p4.xyz, p3.xyz, corner.y);
    const float3 world = lerp(corner0, corner1, corner.x) + g_sceneEyePositionWS.xyz;
    o.position = mul(float4(world, 1.0), g_sceneViewProjection);
    // Past the far clip the disc would vanish: it is pinned to the far plane instead.
    o.position.z = min(o.position.z, o.position.w);
    o.uv = corner;
    return o;
}
