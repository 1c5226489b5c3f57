// The pickups' stars: their colour ("m_effectColour"), faded in and out by "m_effectAmountStar".
#include "scene_pixel_block.hlsli"
float4 g_tint;
float4 m_effectColour;
float4 m_effectAmountStar;
Texture2D s_diffuseTex : register(t0);
SamplerState s_diffuse : register(s0);
Texture2D s_shadowCascade0Tex : register(t1);
SamplerComparisonState s_shadowCascade0 : register(s1);
#include "scene_shadow_receiver.hlsli"
#include "scene_environment.hlsli"

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0, float3 normal : NORMAL, float4 fog : COLOR0,
            float4 shadow : TEXCOORD2, float3 world : TEXCOORD3) : SV_Target
{
    const float4 albedo = s_diffuseTex.Sample(s_diffuse, uv) * g_tint * m_effectColour * m_effectAmountStar.x;
    const float lit = saturate(dot(normalize(normal), -normalize(g_sceneLightDirection.xyz))) * (1.0 - cascadeShadow(shadow));
    return float4(environmentShade(albedo.rgb, lit, 0.0, world, fog) + albedo.rgb * 0.1, 1.0);
}
