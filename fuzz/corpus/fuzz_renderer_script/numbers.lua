renderTarget:declare{format=1e300, width=0/0, height=-1e300, msaaLevel='9'}
