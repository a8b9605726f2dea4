#error "<openssl/x509.h> belongs to the platform layer: use a Source/Platform header instead"
