// Flat ribbons: each vertex names the trail point it follows (its point coordinate, with the
// subdivision fraction) and its lateral offset; the trail points arrive as constants, oldest
// first, two registers a point (position and number, side vector and segment length).
#include "scene_vertex_block.hlsli"

float4 m_ribbonPoints[128];
float4 m_uvScroll;            // u scroll, v scroll, index of the newest held point, fade
float4 m_ribbonOrientation;   // the emitter's side vector this frame

struct VertexIn
{
    float3 shape : POSITION;  // 1, point coordinate, lateral offset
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
    // The live head is one past the newest held point.
    const float last = m_uvScroll.z + 1.0;
    const float coordinate = clamp(i.shape.y, 0.0, last);
    const int k = (int)floor(coordinate);
    const int next = (int)min((float)(k + 1), last);
    const float f = coordinate - (float)k;
    const float3 centre = lerp(m_ribbonPoints[2 * k].xyz, m_ribbonPoints[2 * next].xyz, f);
    const float3 side = lerp(m_ribbonPoints[2 * k + 1].xyz, m_ribbonPoints[2 * next + 1].xyz, f);
    VertexOut o;
    o.position = mul(float4(centre + side * i.shape.z, 1.0), g_sceneViewProjection);
    o.uv = i.uv + m_uvScroll.xy;
    o.colour = float4(i.colour.rgb, i.colour.a * m_uvScroll.w);
    return o;
}
