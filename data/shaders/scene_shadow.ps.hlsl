// The shadow caster's pixel stage: depth only, so nothing is written but the depth the
// rasteriser's bias has already moved.
void main()
{
}
