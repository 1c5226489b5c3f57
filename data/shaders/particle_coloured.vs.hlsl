// Coloured particle billboards: corners already placed in view space by the particle fill, with
// their uv and the particle's colour and alpha; the renderer's scene block gives the projection.
#include "scene_vertex_block.hlsli"

struct VertexIn
{
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float4 colour : COLOR0;
};

struct VertexOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
    float4 colour : COLOR0;
};

VertexOut main(VertexIn i)
{
    VertexOut o;
    o.position = mul(float4(i.position.xyz, 1.0), g_sceneProjection);
    o.uv = i.uv;
    o.colour = saturate(i.colour);
    return o;
}
