// Blob shadows: a unit quad spread over the ground along the blob's tangent and binormal axes
// (their w the half-sizes), its texture rectangle from "mapping" (u, v, width, height).
#include "scene_vertex_block.hlsli"

float4 center;
float4 tangent;
float4 binormal;
float4 mapping;

struct VertexIn
{
    float4 corner : POSITION; // x, y in -1..1, u, v in 0..1
};

struct VertexOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

VertexOut main(VertexIn i)
{
    const float3 world = center.xyz + tangent.xyz * (i.corner.x * tangent.w) + binormal.xyz * (i.corner.y * binormal.w);
    VertexOut o;
    o.position = mul(float4(world, 1.0), g_sceneViewProjection);
    o.uv = mapping.xy + i.corner.zw * mapping.zw;
    return o;
}
