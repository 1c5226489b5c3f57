// Debug drawing, textured kind in the scene: the glyph times the vertex colour at half brightness.
Texture2D texture0 : register(t0);
SamplerState sampler0 : register(s0);

float4 main(float4 position : SV_Position, float4 colour : COLOR0, float2 uv : TEXCOORD0) : SV_Target
{
    return texture0.Sample(sampler0, uv) * colour * float4(0.5, 0.5, 0.5, 1.0);
}
