postProcess:declare{name='p', description='d', mapping={a='b', [1]=2, c={}}}
camera:declare{name='c', orthographic={}, perspective={fov='x'}}
viewport:declare{name='v', width=1, height=1}
scope:declare{name='p'}
