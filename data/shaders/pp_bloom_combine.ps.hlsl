// The bloom's two widths summed ("combine"): the narrow blur and the broad one, each by its
// scale of the environment's tone set (narrow, broad).
Texture2D s_narrowTex : register(t0);
SamplerState s_narrow : register(s0);
Texture2D s_broadTex : register(t1);
SamplerState s_broad : register(s1);
float4 blurScales;

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    const float3 narrow = s_narrowTex.SampleLevel(s_narrow, uv, 0).rgb;
    const float3 broad = s_broadTex.SampleLevel(s_broad, uv, 0).rgb;
    return float4(narrow * blurScales.x + broad * blurScales.y, 1.0);
}
