#error "<openssl/crypto.h> belongs to the platform layer: use a Source/Platform header instead"
