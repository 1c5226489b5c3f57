// A cloud of the track's sky: the tinted texture, lit softly from above, darkened and greyed by
// the cloud's wet tint as the rain comes; no fog, as for the sky behind it.
float4 g_tint;
float4 m_wetCloudTint;
Texture2D s_diffuseTex : register(t0);
SamplerState s_diffuse : register(s0);

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0, float3 normal : NORMAL, float4 fog : COLOR0,
            float4 shadow : TEXCOORD2, float3 world : TEXCOORD3) : SV_Target
{
    const float4 albedo = s_diffuseTex.Sample(s_diffuse, uv) * g_tint * m_wetCloudTint;
    const float above = 0.72 + 0.28 * saturate(normalize(normal).y);
    return float4(albedo.rgb * above, 1.0);
}
