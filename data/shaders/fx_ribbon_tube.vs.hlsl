// Tube ribbons: each vertex names its trail point, its angle round the tube, its radius and its
// twist; the cross-section is spanned by the point's side vector and the side crossed with the
// direction of travel. Points arrive as for flat ribbons.
#include "scene_vertex_block.hlsli"

float4 m_ribbonPoints[128];
float4 m_uvScroll;            // u scroll, v scroll, index of the newest held point, fade

struct VertexIn
{
    float3 shape : POSITION;  // angle, point coordinate, radius
    float2 uv : TEXCOORD0;    // twist, t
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
    const float last = m_uvScroll.z + 1.0;
    const int k = (int)clamp(i.shape.y, 0.0, last);
    const int other = k + 1 <= (int)last ? k + 1 : max(k - 1, 0);
    const float3 centre = m_ribbonPoints[2 * k].xyz;
    float3 along = m_ribbonPoints[2 * other].xyz - centre;
    along = dot(along, along) > 1e-8 ? normalize(along) : float3(0.0, 0.0, 1.0);
    const float3 side = m_ribbonPoints[2 * k + 1].xyz;
    const float3 up = cross(along, side);
    const float angle = i.shape.x + i.uv.x * 6.2831853;
    VertexOut o;
    o.position = mul(float4(centre + (side * cos(angle) + up * sin(angle)) * i.shape.z, 1.0), g_sceneViewProjection);
    o.uv = float2(i.uv.y, i.shape.x * 0.15915494) + m_uvScroll.xy;
    o.colour = float4(i.colour.rgb, i.colour.a * m_uvScroll.w);
    return o;
}
