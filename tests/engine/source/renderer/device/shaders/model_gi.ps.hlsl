// Model fixture: baked global illumination, a texture and a vector by name, the renderer's
// lightmap and the light-probe coefficients.
float4 g_bakedScale;
float4 g_shLightProbeCoef[14];
Texture2D s_gi_lightmapTex : register(t0);
SamplerState s_gi_lightmap : register(s0);
Texture2D s_bakedTexTex : register(t1);
SamplerState s_bakedTex : register(s1);

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0, float4 colour : COLOR0) : SV_Target
{
    const float4 baked = s_bakedTexTex.Sample(s_bakedTex, uv) * g_bakedScale;
    return s_gi_lightmapTex.Sample(s_gi_lightmap, uv) * baked + g_shLightProbeCoef[0] + g_shLightProbeCoef[13] * colour;
}
