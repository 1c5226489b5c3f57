// Debug drawing, plain kind over the image: the vertex colour.
float4 main(float4 position : SV_Position, float4 colour : COLOR0) : SV_Target
{
    return colour;
}
