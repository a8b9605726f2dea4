#error "<openssl/x509_vfy.h> belongs to the platform layer: use a Source/Platform header instead"
