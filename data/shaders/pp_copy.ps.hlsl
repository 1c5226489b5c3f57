// A post-process's plain copy: the input as it is (the bypass of the tone map).
Texture2D s_inputTex : register(t0);
SamplerState s_input : register(s0);

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    return float4(s_inputTex.Sample(s_input, uv).rgb, 1.0);
}
