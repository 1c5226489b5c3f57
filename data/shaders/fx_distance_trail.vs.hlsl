// Distance trails: the strip is built in world space each frame, so the vertices only go
// through the view; the opacity along the trail comes with the vertex colour.
#include "scene_vertex_block.hlsli"

struct VertexIn
{
    float3 position : POSITION;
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
    o.position = mul(float4(i.position, 1.0), g_sceneViewProjection);
    o.uv = i.uv;
    o.colour = i.colour;
    return o;
}
