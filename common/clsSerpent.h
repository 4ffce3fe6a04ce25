// clsSerpent: the string cipher of chat text. Serpent-256 over 16-byte blocks in electronic
// codebook mode, one byte per character, with a Progress report and a yield after every block.
#pragma once

#include <QByteArray>
#include <QObject>

// Key: the first 32 bytes of Key, filled up with zero bytes; an empty Key is the all-zero key.
// Ciphertext: the text filled with zero bytes to a multiple of 16 (one block for an empty text),
// each block encrypted on its own; in hex form two upper-case digits per byte.
//
// Hex input to DecryptString is read in pairs, and each pair as a number parser reads it: the
// digits up to the first character that is not a hexadecimal digit count, so "ZZ" gives 0, "1Z"
// gives 1 and "Z1" gives 0. An odd count reads the last character alone. Nothing is rejected.
//
// Both methods let pending events run after every block (PumpEvents), so a call can be nested
// inside another, under another password. Each call therefore keeps its round keys and its
// buffers to itself; the object carries nothing from one call to the next.
class clsSerpent : public QObject
{
    Q_OBJECT

public:
    explicit clsSerpent(QObject *parent = nullptr);

    QByteArray EncryptString(const QByteArray &Text, const QByteArray &Key, bool OutputInHex);

    // A length that is not a multiple of 16 is accepted: the last, short block keeps in its
    // missing positions the bytes of the block before it (zeros when there is none), and the
    // result is exactly as long as the ciphertext. An empty Text gives an empty result and no
    // Progress.
    QByteArray DecryptString(const QByteArray &Text, const QByteArray &Key, bool IsTextInHex);

signals:
    // After every block: 100 * offset / length rounded to the nearest, a half to the even
    // neighbour; after the last block 100.
    void Progress(qint16 Percent);
};
