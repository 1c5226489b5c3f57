// Particle billboards: corners already placed in world space by the particle fill, with their
// colour and uv; the renderer's scene block (every entry, in its order) gives the camera.
#include "scene_vertex_block.hlsli"

struct VertexIn
{
    float3 position : POSITION;
    float4 colour : COLOR0;
    float2 uv : TEXCOORD0;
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
    o.position = mul(float4(i.position, 1.0), g_sceneViewProjection);
    o.uv = i.uv;
    o.colour = i.colour;
    return o;
}
