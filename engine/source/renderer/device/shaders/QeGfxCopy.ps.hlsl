// Full-screen copy, pixel half: the source texture sampled at the interpolated coordinate.
Texture2D<float4> g_tex : register(t0);
SamplerState g_sampler : register(s0);

float4 main(float4 position : SV_Position, float2 texCoord : TEXCOORD0) : SV_Target
{
    return g_tex.Sample(g_sampler, texCoord);
}
