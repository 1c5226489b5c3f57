// Debug drawing, plain kind in the scene: the vertex colour at half brightness.
float4 main(float4 position : SV_Position, float4 colour : COLOR0) : SV_Target
{
    return colour * float4(0.5, 0.5, 0.5, 1.0);
}
