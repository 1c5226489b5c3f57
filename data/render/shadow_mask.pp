# The shadow mask's shader and states; the shadow plug-in draws it into the scene's target set
# ("shadowMask"), reading the G-buffer's depth and the cascade of the scene camera.
name shadow_mask
pass mask pp_shadow_mask 26
output target shadowMask
