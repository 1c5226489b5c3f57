// Blitter, textured quads: the texture times the colour.
Texture2D texture0 : register(t0);
SamplerState sampler0 : register(s0);

float4 main(float4 position : SV_Position, float4 colour : COLOR0, float2 uv : TEXCOORD0) : SV_Target
{
    return texture0.Sample(sampler0, uv) * colour;
}
