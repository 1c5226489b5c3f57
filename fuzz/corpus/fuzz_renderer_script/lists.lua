renderTarget:declare{name='a', format=RenderTargetDepth.D24, width=backbuffer.width}
renderTargetSet:declare{name='s', depth='a'}
scene:list{name='x', {name='a', renderTargetSet='s'}, {{name='b'}, {name='c', scopes={'p'}}}}
