// The environment's rain: the drops of one rain cell, each a streak whose corner (u, v) is
// stretched across the line of sight (width) and along the fall (height). A drop falls through
// the cell's height and starts again at the top; its phase spreads the drops over that cycle.
// Drops thin out with their distance from the kart.
#include "scene_vertex_block.hlsli"

row_major float4x4 g_instanceModel; // the cell's origin as a translation
float4 m_direction;                 // the fall over one cell height; w: the fade over one cell's width
float4 m_rainParameters;            // drop width, drop height, fall speed, cell size
float4 m_kartPosition;
float4 m_rainAngle;                 // x: the lean (radians, against the camera's forward); w: the cut-off

struct VertexIn
{
    float4 drop : POSITION;  // x, cell height, z, phase (half floats)
    float2 corner : TEXCOORD0;
};

struct VertexOut
{
    float4 position : SV_Position;
    float2 corner : TEXCOORD0;
    float4 fade : COLOR0;
};

VertexOut main(VertexIn i)
{
    VertexOut o;
    const float height = max(i.drop.y, 1e-3);
    const float fall = frac(i.drop.w + g_time.x * m_rainParameters.z / height);
    const float3 origin = g_instanceModel[3].xyz;
    const float3 centre = origin + float3(i.drop.x, (1.0 - fall) * height, i.drop.z);
    const float3 forward = -g_sceneViewInverse[2].xyz;
    const float3 flatForward = normalize(float3(forward.x, 0.0, forward.z) + 1e-6);
    const float3 down = normalize(m_direction.xyz + float3(0.0, -1e-4, 0.0));
    const float3 along = normalize(down * cos(m_rainAngle.x) + flatForward * sin(m_rainAngle.x));
    const float3 toEye = g_sceneEyePositionWS.xyz - centre;
    const float3 across = normalize(cross(along, toEye) + float3(1e-6, 0.0, 0.0));
    const float3 world = centre + across * (i.corner.x - 0.5) * m_rainParameters.x + along * i.corner.y * m_rainParameters.y;
    o.position = mul(float4(world, 1.0), g_sceneViewProjection);
    o.corner = i.corner;
    // Thinner with every cell's width of distance from the kart.
    const float distance = length(centre - m_kartPosition.xyz);
    o.fade = float4(exp(-m_direction.w * distance / max(m_rainParameters.w, 1e-3)), 0.0, 0.0, 0.0);
    return o;
}
