engine_mode = 1
