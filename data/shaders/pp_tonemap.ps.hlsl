// The project's tone map, channel by channel on linear colour: a power of 1.25 that deepens the
// middle tones and keeps black and white, so contrast and colour read stronger while what is
// already at either end of the range stays where it is.
Texture2D s_inputTex : register(t0);
SamplerState s_input : register(s0);

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    float3 colour = saturate(s_inputTex.Sample(s_input, uv).rgb);
    return float4(pow(colour, 1.25), 1.0);
}
