// Serpent, the 128-bit block cipher, with a 256-bit key and its full 32 rounds, in this system's
// byte order (see Serpent.cpp). Plain C++: no Qt.
#pragma once

#include <cstdint>

class Serpent
{
public:
    // Computes the 33 round keys from 32 key bytes. Every key is accepted, all zeros included.
    void SetKey(const std::uint8_t Key[32]);

    // One 16-byte block under the round keys of the last SetKey. In and Out may be the same.
    void EncryptBlock(const std::uint8_t In[16], std::uint8_t Out[16]) const;
    void DecryptBlock(const std::uint8_t In[16], std::uint8_t Out[16]) const;

private:
    // K0 to K32, four words each: the object's only state.
    std::uint32_t RoundKeys[132] = {};
};
