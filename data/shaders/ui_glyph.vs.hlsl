// UI glyphs: the element vertex, plus the world x of the vertex for the string's edge fade.
#include "scene_vertex_block.hlsli"

row_major float4x4 g_instanceModel;

struct VertexIn
{
    float3 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
};

struct VertexOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
    float worldX : TEXCOORD1;
};

VertexOut main(VertexIn i)
{
    VertexOut o;
    // The normal is read so the input signature keeps the mesh's whole vertex.
    const float4 world = mul(float4(i.position + 0.0 * i.normal, 1.0), g_instanceModel);
    o.position = mul(world, g_sceneViewProjection);
    o.uv = i.uv;
    o.worldX = world.x;
    return o;
}
