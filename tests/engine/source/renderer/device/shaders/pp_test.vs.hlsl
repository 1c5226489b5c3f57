// Post-process test pass, vertex half: grid positions with the slice constant, so the vertex
// stage has a register of "g_sliceDim" too.
float4 g_sliceDim;

float4 main(float2 position : POSITION) : SV_Position
{
    return float4(position, saturate(g_sliceDim.x * 0.01), 1.0);
}
