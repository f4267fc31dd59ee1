// The builder's start-up check that the cipher decrypts what it encrypts.
#pragma once

#include <stdint.h>

// The engine operations the checks exercise; tests substitute broken ones.
struct SelfTestOps {
  void (*set_key)(const uint8_t* key, uint16_t length);
  void (*encrypt_buffer)(const uint8_t*, uint8_t*, const uint8_t*, uint16_t, uint16_t);
  void (*decrypt_buffer)(const uint8_t*, uint8_t*, const uint8_t*, uint16_t, uint16_t);
  void (*encrypt_chunk)(uint8_t* chunk);
  void (*decrypt_chunk)(uint8_t* chunk);
};
SelfTestOps engine_ops();

// Runs the buffer check, then (only if it passed) the chained-chunk check.
bool SelfTestPasses(const SelfTestOps& ops);

// The start-up form: returns when both checks pass; otherwise shows
// "Malfunction in the encryption engine!" (caption "ERROR") and ends the
// program with a non-zero exit status.
void CipherSelfTest();
