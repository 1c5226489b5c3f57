// Post-process test pass, pixel half: an input with its size, output size and step constants, a
// named texture, a tint constant, the slice constant and the output rectangle, each read so
// reflection keeps it.
float4 s_inputDim;
float4 s_inputStepsH;
float4 s_inputStepsV;
float4 s_outputDim;
float4 g_sliceDim;
float4 g_tint;
float4 g_outputRect;
Texture2D s_inputTex : register(t0);
SamplerState s_input : register(s0);
Texture2D s_lutTex : register(t1);
SamplerState s_lut : register(s1);

float4 main(float4 position : SV_Position) : SV_Target
{
    float2 uv = position.xy * s_outputDim.zw;
    float4 c = s_inputTex.Sample(s_input, uv + s_inputStepsH.xy + s_inputStepsV.xy) * g_tint;
    return c + s_lutTex.Sample(s_lut, uv) * s_inputDim.z + g_sliceDim + g_outputRect;
}
