oggdec -w
