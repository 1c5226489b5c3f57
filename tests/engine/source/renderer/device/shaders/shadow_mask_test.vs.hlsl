// Shadow-mask test pass, vertex half: the quad's corners and the mask's size.
float4 g_viewportDim;

float4 main(float2 position : POSITION) : SV_Position
{
    return float4(position, saturate(g_viewportDim.x * 0.0001), 1.0);
}
