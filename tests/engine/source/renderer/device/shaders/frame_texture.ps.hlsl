// Frame fixture: a texture sampled at the vertex coordinate (the colour is unused but keeps the
// interface the vertex fixture writes).
Texture2D g_tex : register(t0);
SamplerState g_sampler : register(s0);

float4 main(float4 position : SV_Position, float4 colour : COLOR0, float2 uv : TEXCOORD0) : SV_Target
{
    return g_tex.Sample(g_sampler, uv) + colour * 0.0;
}
