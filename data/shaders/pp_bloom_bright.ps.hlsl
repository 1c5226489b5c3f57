// The bloom's bright pass ("glare1"), drawn at a quarter of the screen's size: four bilinear taps
// average the 4x4 texels under each output texel; what is brighter than the threshold passes, with
// a soft knee so that the light fades in rather than starting at an edge. The environment gives
// the threshold per view (1 or more lets nothing through).
Texture2D s_inputTex : register(t0);
SamplerState s_input : register(s0);
float4 s_inputDim; // input width, height, 1 / width, 1 / height
float4 thresholds;

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    const float2 o = s_inputDim.zw;
    float3 colour = s_inputTex.SampleLevel(s_input, uv + float2(-o.x, -o.y), 0).rgb;
    colour += s_inputTex.SampleLevel(s_input, uv + float2(o.x, -o.y), 0).rgb;
    colour += s_inputTex.SampleLevel(s_input, uv + float2(-o.x, o.y), 0).rgb;
    colour += s_inputTex.SampleLevel(s_input, uv + float2(o.x, o.y), 0).rgb;
    colour *= 0.25;
    const float luminance = dot(colour, float3(0.2126, 0.7152, 0.0722));
    const float threshold = thresholds.x;
    const float over = saturate((luminance - threshold) / max(1.0 - threshold, 0.001));
    return float4(colour * over * over, 1.0);
}
