scene:list{name='x', 5}
