// One step of the radial blur ("radial_blur", then "radial_blur2" over its result): eight taps
// along the line from the view's centre through the texel, half of "radiusScale" input texels
// apart (at half the screen's size: "radiusScale" screen pixels), so that the picture streaks
// outwards; the two steps together give sixty-four taps.
Texture2D s_inputTex : register(t0);
SamplerState s_input : register(s0);
float4 s_inputDim;   // input width, height, 1 / width, 1 / height
float4 radiusScale;  // screen pixels between taps
float4 g_outputRect; // the view's rectangle on the screen, in screen fractions

float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    const float2 centre = (g_outputRect.xy + g_outputRect.zw) * 0.5;
    const float2 away = (uv - centre) * s_inputDim.xy;
    const float reach = length(away);
    const float2 along = reach > 0.001 ? away / reach : float2(0.0, 0.0);
    const float2 step = along * (radiusScale.x * 0.5) * s_inputDim.zw;
    float3 sum = 0.0;
    for (int i = 0; i < 8; ++i)
        sum += s_inputTex.SampleLevel(s_input, uv - step * float(i), 0).rgb;
    return float4(sum * 0.125, 1.0);
}
