// A grandstand crowd: a sheet of figures whose frames lift them (a frame is an eighth of a figure
// higher than the one before), stepped by the crowd's "m_textureFrames" (previous frame, current
// frame, blend, phase) and swept across the stand by "m_animationDef" (the wave's direction per
// world unit), so the crowd jumps in a wave; lit and fogged as the track is.
#include "scene_pixel_block.hlsli"
float4 g_tint;
float4 m_textureFrames;
float4 m_animationDef;
Texture2D s_diffuseTex : register(t0);
SamplerState s_diffuse : register(s0);
Texture2D s_shadowCascade0Tex : register(t1);
SamplerComparisonState s_shadowCascade0 : register(s1);
#include "scene_shadow_receiver.hlsli"
#include "scene_environment.hlsli"

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0, float3 normal : NORMAL, float4 fog : COLOR0,
            float4 shadow : TEXCOORD2, float3 world : TEXCOORD3) : SV_Target
{
    const float sweep = dot(world, m_animationDef.xyz) + m_textureFrames.w;
    const float wave = 0.5 + 0.5 * sin(6.2831853 * sweep);
    const float frame = lerp(m_textureFrames.x, m_textureFrames.y, saturate(wave + m_textureFrames.z));
    const float lift = frac(frame * 0.125) * 0.35;
    const float4 albedo = s_diffuseTex.Sample(s_diffuse, float2(uv.x, uv.y + lift)) * g_tint * (0.85 + 0.3 * lift);
    const float lit = saturate(dot(normalize(normal), -normalize(g_sceneLightDirection.xyz))) * (1.0 - cascadeShadow(shadow));
    return float4(environmentShade(albedo.rgb, lit, 0.0, world, fog), 1.0);
}
