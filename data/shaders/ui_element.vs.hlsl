// UI elements and glyphs: vertices as qe_assetc writes meshes (position, normal, uv) through the
// item's instance model and the UI camera of its scene (orthographic for "ui_2d" and "ui_osd"),
// whose view-projection the renderer's scene block holds.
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
};

VertexOut main(VertexIn i)
{
    VertexOut o;
    // The normal is read so the input signature keeps the mesh's whole vertex.
    const float4 world = mul(float4(i.position + 0.0 * i.normal, 1.0), g_instanceModel);
    o.position = mul(world, g_sceneViewProjection);
    o.uv = i.uv;
    return o;
}
