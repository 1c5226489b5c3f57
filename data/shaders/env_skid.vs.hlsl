// Skid marks: a strip of 30 vertex pairs, each vertex naming its trail point and edge; the
// points arrive as constants, two registers a point: the first edge (w the texture coordinate
// along the strip) and the second (w the point's opacity).
#include "scene_vertex_block.hlsli"

float4 m_points[60];

struct VertexIn
{
    float4 corner : POSITION; // point index, edge (0 or 1), 0, 0
};

struct VertexOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
    float opacity : TEXCOORD1;
};

VertexOut main(VertexIn i)
{
    const int at = (int)i.corner.x;
    const float4 edge0 = m_points[2 * at];
    const float4 edge1 = m_points[2 * at + 1];
    VertexOut o;
    o.position = mul(float4(lerp(edge0.xyz, edge1.xyz, i.corner.y), 1.0), g_sceneViewProjection);
    o.uv = float2(edge0.w, i.corner.y);
    o.opacity = edge1.w;
    return o;
}
