// Cipher self-test: a 13-byte buffer round trip, which relies on the work
// area keeping the rest of the second block, and one chained chunk.
#include "cipher/selftest.h"

#include <stdlib.h>
#include <string.h>

#include "cipher/cipher.h"
#include "platform/platform.h"

SelfTestOps engine_ops() {
  return SelfTestOps{CipherSetKey, EncryptBuffer, DecryptBuffer, EncryptChunk, DecryptChunk};
}

bool SelfTestPasses(const SelfTestOps& ops) {
  static const uint8_t key[24] = {'7', '3', '9', '2', '0', '5', '1', '8', '4', '6', '2', '9',
                                  '5', '8', '3', '0', '1', '7', '4', '6', 'K', 'Q', 'X', 'Z'};
  uint8_t text[13], result[13];
  memcpy(text, "Ala Bala Niza", 13);

  ops.set_key(key, 24);
  ops.encrypt_buffer(text, result, key, 13, 24);
  text[0] = 0;  // a decryption that writes nothing cannot pass
  ops.decrypt_buffer(result, text, key, 13, 24);
  if (memcmp(text, "Ala Bala Niza", 13) != 0) return false;

  uint8_t chunk[512];
  memset(chunk, 'a', sizeof chunk);
  chunk[511] = 0;
  ops.encrypt_chunk(chunk);
  ops.decrypt_chunk(chunk);
  for (int i = 0; i < 511; i++)
    if (chunk[i] != 'a') return false;
  return true;
}

void CipherSelfTest() {
  if (SelfTestPasses(engine_ops())) return;
  pf::message_box("ERROR", "Malfunction in the encryption engine!", pf::kBoxOk);
  exit(EXIT_FAILURE);
}
