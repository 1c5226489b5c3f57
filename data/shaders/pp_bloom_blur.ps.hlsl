// One direction of the bloom's blur: a nine-tap binomial filter (1 8 28 56 70 56 28 8 1) / 256
// along "direction" (in texels of the input: (2, 0) across with a gap, (0, 2) down).
Texture2D s_inputTex : register(t0);
SamplerState s_input : register(s0);
float4 s_inputDim; // input width, height, 1 / width, 1 / height
float4 direction;

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    const float weights[9] = {1.0, 8.0, 28.0, 56.0, 70.0, 56.0, 28.0, 8.0, 1.0};
    const float2 step = direction.xy * s_inputDim.zw;
    float3 sum = 0.0;
    for (int i = 0; i < 9; ++i)
        sum += s_inputTex.SampleLevel(s_input, uv + step * float(i - 4), 0).rgb * weights[i];
    return float4(sum / 256.0, 1.0);
}
