// clsSerpent: ECB over the Serpent block cipher, block by block with a yield after each.
#include "clsSerpent.h"

#include "PumpEvents.h"
#include "Serpent.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr qsizetype BLOCK_SIZE = 16;
constexpr qsizetype KEY_SIZE = 32;

// The password's bytes are the key bytes themselves: no hashing, no stretching.
void setKeyFromPassword(Serpent &Cipher, const QByteArray &Key)
{
    std::uint8_t keyBytes[KEY_SIZE] = {};
    std::memcpy(keyBytes, Key.constData(), static_cast<std::size_t>(std::min(Key.size(), KEY_SIZE)));
    Cipher.SetKey(keyBytes);
}

// 100 * Offset / Length to the nearest integer, a half to the even neighbour, exactly.
qint16 progressPercent(qsizetype Offset, qsizetype Length, bool IsLast)
{
    if (IsLast)
        return 100;
    const qint64 scaled = 100 * static_cast<qint64>(Offset);
    qint64 quotient = scaled / Length;
    const qint64 twiceRemainder = 2 * (scaled % Length);
    if (twiceRemainder > Length || (twiceRemainder == Length && quotient % 2 != 0))
        ++quotient;
    return static_cast<qint16>(quotient);
}

int hexDigitValue(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    return -1;
}

QByteArray toUpperHex(const QByteArray &Bytes)
{
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    QByteArray hex(Bytes.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < Bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(Bytes[i]);
        hex[2 * i] = DIGITS[byte >> 4];
        hex[2 * i + 1] = DIGITS[byte & 0x0F];
    }
    return hex;
}

// Each pair (the last character alone when the count is odd) is read up to its first
// character that is not a hexadecimal digit; what was read so far is the byte.
QByteArray fromHexLenient(const QByteArray &Hex)
{
    QByteArray bytes;
    bytes.reserve((Hex.size() + 1) / 2);
    for (qsizetype i = 0; i < Hex.size(); i += 2) {
        int value = 0;
        for (qsizetype j = i; j < std::min(i + 2, Hex.size()); ++j) {
            const int digit = hexDigitValue(Hex[j]);
            if (digit < 0)
                break;
            value = value * 16 + digit;
        }
        bytes.append(static_cast<char>(value));
    }
    return bytes;
}

} // namespace

clsSerpent::clsSerpent(QObject *parent)
    : QObject(parent)
{
}

QByteArray clsSerpent::EncryptString(const QByteArray &Text, const QByteArray &Key, bool OutputInHex)
{
    const qsizetype length = Text.isEmpty() ? BLOCK_SIZE : (Text.size() + BLOCK_SIZE - 1) / BLOCK_SIZE * BLOCK_SIZE;
    QByteArray plain = Text;
    plain.append(length - Text.size(), '\0');

    // Per call, so that a call nested in a yield below, under another password, leaves ours alone.
    Serpent cipher;
    setKeyFromPassword(cipher, Key);

    QByteArray result(length, Qt::Uninitialized);
    for (qsizetype offset = 0; offset < length; offset += BLOCK_SIZE) {
        cipher.EncryptBlock(reinterpret_cast<const std::uint8_t *>(plain.constData()) + offset,
                            reinterpret_cast<std::uint8_t *>(result.data()) + offset);
        emit Progress(progressPercent(offset, length, offset + BLOCK_SIZE >= length));
        PumpEvents();
    }
    return OutputInHex ? toUpperHex(result) : result;
}

QByteArray clsSerpent::DecryptString(const QByteArray &Text, const QByteArray &Key, bool IsTextInHex)
{
    const QByteArray input = IsTextInHex ? fromHexLenient(Text) : Text;
    const qsizetype length = input.size();
    if (length == 0)
        return {};

    Serpent cipher;
    setKeyFromPassword(cipher, Key);

    QByteArray result(length, Qt::Uninitialized);
    // A short last block keeps what the block before it left here (zeros if it is the first).
    std::uint8_t inBlock[BLOCK_SIZE] = {};
    std::uint8_t outBlock[BLOCK_SIZE];
    for (qsizetype offset = 0; offset < length; offset += BLOCK_SIZE) {
        const qsizetype count = std::min(BLOCK_SIZE, length - offset);
        std::memcpy(inBlock, input.constData() + offset, static_cast<std::size_t>(count));
        cipher.DecryptBlock(inBlock, outBlock);
        std::memcpy(result.data() + offset, outBlock, static_cast<std::size_t>(count));
        emit Progress(progressPercent(offset, length, offset + BLOCK_SIZE >= length));
        PumpEvents();
    }
    return result;
}
