// DecryptString with hex input: whatever the text, the result has one byte per pair of characters
// (an odd last one alone), and it equals the decryption of the bytes that the pairs read as.
#include "FuzzSupport.h"

#include "clsSerpent.h"

namespace {
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Each pair read as a number parser reads it: the digits up to the first non-digit count.
QByteArray PairsAsBytes(const QByteArray &Hex)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < Hex.size(); i += 2) {
        int value = 0;
        const int first = HexDigit(Hex[i]);
        if (first >= 0) {
            value = first;
            if (i + 1 < Hex.size() && HexDigit(Hex[i + 1]) >= 0)
                value = value * 16 + HexDigit(Hex[i + 1]);
        }
        bytes.append(char(value));
    }
    return bytes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    EnsureApplication();
    static clsSerpent cipher;
    FuzzInput input(Data, Size);
    // The first byte says how long the key is; the key is the bytes after it.
    const QByteArray key = input.Bytes(input.Byte() % 40);
    const QByteArray hex = input.Bytes(Size);

    const QByteArray plain = cipher.DecryptString(hex, key, true);
    FUZZ_CHECK(plain.size() == (hex.size() + 1) / 2);
    FUZZ_CHECK(plain == cipher.DecryptString(PairsAsBytes(hex), key, false));
    // Upper-case hex of whole bytes goes back and forth unchanged.
    if (hex.size() % 2 == 0 && !hex.isEmpty()) {
        const QByteArray bytes = PairsAsBytes(hex);
        FUZZ_CHECK(cipher.DecryptString(bytes.toHex().toUpper(), key, true) ==
                   cipher.DecryptString(bytes, key, false));
    }
    return 0;
}
