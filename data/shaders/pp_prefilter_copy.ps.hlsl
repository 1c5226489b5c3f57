// The pre-filter's first pass: a shadow map of depth and squared depth brought down to a quarter
// of its size, each output texel the mean of the 4 x 4 map texels it covers.
Texture2D s_inputTex : register(t0);
SamplerState s_input : register(s0);
float4 s_inputDim; // map width, height, 1 / width, 1 / height

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    float2 sum = 0.0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            sum += s_inputTex.SampleLevel(s_input, uv + (float2(x, y) - 1.5) * s_inputDim.zw, 0).rg;
    return float4(sum / 16.0, 0.0, 1.0);
}
