// The pre-filter's blur across: a five-texel Gaussian (1 4 6 4 1) / 16 over depth and squared
// depth, so the receivers' filtered reads of the map soften the shadow's edge.
Texture2D s_inputTex : register(t0);
SamplerState s_input : register(s0);
float4 s_inputDim; // input width, height, 1 / width, 1 / height

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    const float2 step = float2(s_inputDim.z, 0.0);
    const float weights[5] = {1.0, 4.0, 6.0, 4.0, 1.0};
    float2 sum = 0.0;
    for (int i = 0; i < 5; ++i)
        sum += s_inputTex.SampleLevel(s_input, uv + step * float(i - 2), 0).rg * weights[i];
    return float4(sum / 16.0, 0.0, 1.0);
}
