renderTarget.foo = 1
