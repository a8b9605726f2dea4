#error "<GL/gl.h> belongs to the platform layer: use a Source/Platform header instead"
