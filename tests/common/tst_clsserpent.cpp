// clsSerpent, the string cipher: lengths and fill, round trips raw and hex, the key from the
// password, the lenient hex reading, Progress, short ciphertexts, and calls nested in a yield.
#include "PumpEvents.h"
#include "Serpent.h"
#include "clsSerpent.h"

#include <QSignalSpy>
#include <QTest>

#include <cstdint>
#include <cstring>
#include <functional>

namespace {

// The plain text a decrypt gives back: zero bytes are added up to a multiple of 16, and an empty
// text becomes one zero block. For example, 17 bytes become 32.
QByteArray zeroFilled(const QByteArray &Text)
{
    const qsizetype length = Text.isEmpty() ? 16 : (Text.size() + 15) / 16 * 16;
    return Text + QByteArray(length - Text.size(), '\0');
}

// Bytes 0..Count-1 of a simple, varied pattern, all 256 values included in long ones.
QByteArray patternText(qsizetype Count, int Seed = 0)
{
    QByteArray text(Count, Qt::Uninitialized);
    for (qsizetype i = 0; i < Count; ++i)
        text[i] = static_cast<char>((i * 37 + Seed * 101 + i / 256) & 0xFF);
    return text;
}

// One block straight through the block cipher, the key zero-filled to 32 bytes.
QByteArray blockCipher(const QByteArray &Block, const QByteArray &Key, bool Decrypt)
{
    std::uint8_t key[32] = {};
    // Copies at most 32 bytes, so a longer key loses the rest.
    std::memcpy(key, Key.constData(), static_cast<std::size_t>(std::min<qsizetype>(Key.size(), 32)));
    Serpent cipher;
    cipher.SetKey(key);
    // Callers always pass a Block of exactly 16 bytes, one cipher block.
    QByteArray out(16, '\0');
    const auto *in = reinterpret_cast<const std::uint8_t *>(Block.constData());
    auto *outBytes = reinterpret_cast<std::uint8_t *>(out.data());
    if (Decrypt)
        cipher.DecryptBlock(in, outBytes);
    else
        cipher.EncryptBlock(in, outBytes);
    return out;
}

// The percent carried by each Progress signal, in the order the signals came.
QList<qint16> percents(const QSignalSpy &Spy)
{
    QList<qint16> values;
    for (const auto &arguments : Spy)
        values.append(arguments.at(0).value<qint16>());
    return values;
}

} // namespace

class tst_clsSerpent : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void encryptedLength_data();
    void encryptedLength();
    void roundTrip_data();
    void roundTrip();
    void sameTextSameCiphertext();
    void equalHalvesGiveEqualBlocks();
    void keyFromPassword_data();
    void keyFromPassword();
    void keyBytesUpTo32Count();
    void emptyPasswordIsAllZeroKey();
    void blockByBlockEqualsWholeBuffer();
    void hexOutputIsUpperCaseWithLeadingZero();
    void hexInputReadsLowerCase();
    void nonHexInput_data();
    void nonHexInput();
    void progress_data();
    void progress();
    void emptyDecrypt_data();
    void emptyDecrypt();
    void ciphertextWithFieldBytes();
    void cutCiphertext_data();
    void cutCiphertext();
    void wrongPasswordKeepsLength();
    void longText();
    void nestedCallAtEveryYield_data();
    void nestedCallAtEveryYield();
    void callerTextChangedDuringYield_data();
    void callerTextChangedDuringYield();
};

void tst_clsSerpent::cleanup()
{
    // Clears any hook a failed test left behind, so it cannot run inside the next test's yields.
    SetPumpHook({});
}

void tst_clsSerpent::encryptedLength_data()
{
    QTest::addColumn<int>("textLength");
    QTest::addColumn<int>("cipherLength");
    // Lengths round up to whole 16-byte blocks, an empty text still gives one block, and hex
    // output is twice the length.
    QTest::newRow("0") << 0 << 16;
    QTest::newRow("1") << 1 << 16;
    QTest::newRow("15") << 15 << 16;
    QTest::newRow("16") << 16 << 16;
    QTest::newRow("17") << 17 << 32;
    QTest::newRow("32") << 32 << 32;
    QTest::newRow("33") << 33 << 48;
}

void tst_clsSerpent::encryptedLength()
{
    QFETCH(int, textLength);
    QFETCH(int, cipherLength);
    clsSerpent cipher;
    const QByteArray text = patternText(textLength);
    QCOMPARE(cipher.EncryptString(text, "pw", false).size(), cipherLength);
    QCOMPARE(cipher.EncryptString(text, "pw", true).size(), 2 * cipherLength);
}

void tst_clsSerpent::roundTrip_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("hex");
    const QList<QPair<const char *, QByteArray>> texts = {
        {"empty", QByteArray()},
        {"one char", QByteArray("a")},
        {"16 chars", QByteArray("exactly 16 bytes")},
        {"17 chars", QByteArray("seventeen bytes!!")},
        {"33 chars", QByteArray("a message of thirty-three bytes..")},
        {"all byte values", patternText(256)},
        {"control bytes", QByteArray("\x02\x04\x00\x02\x04", 5)},
    };
    // Each text is tried once raw and once as hex, both under the same key.
    for (const auto &[name, text] : texts) {
        QTest::addRow("%s, raw", name) << text << QByteArray("secret") << false;
        QTest::addRow("%s, hex", name) << text << QByteArray("secret") << true;
    }
}

void tst_clsSerpent::roundTrip()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, key);
    QFETCH(bool, hex);
    clsSerpent cipher;
    const QByteArray encrypted = cipher.EncryptString(text, key, hex);
    // Decryption keeps the zero fill, so the result is compared with the padded text, not with the
    // original length.
    QCOMPARE(cipher.DecryptString(encrypted, key, hex), zeroFilled(text));
}

void tst_clsSerpent::sameTextSameCiphertext()
{
    clsSerpent cipher;
    const QByteArray first = cipher.EncryptString("hello, room", "pw", false);
    // The same text and key give the same bytes again, on this object and on a new one, so no
    // state carries from one call to the next.
    QCOMPARE(cipher.EncryptString("hello, room", "pw", false), first);
    clsSerpent other;
    QCOMPARE(other.EncryptString("hello, room", "pw", false), first);
}

void tst_clsSerpent::equalHalvesGiveEqualBlocks()
{
    clsSerpent cipher;
    const QByteArray half = "0123456789abcdef";
    const QByteArray encrypted = cipher.EncryptString(half + half, "pw", false);
    QCOMPARE(encrypted.size(), 32);
    // Equal 16-byte halves encrypt to equal blocks: each block is encrypted on its own, with
    // nothing chained from the block before.
    QCOMPARE(encrypted.left(16), encrypted.mid(16));
    // Different halves do not.
    const QByteArray mixed = cipher.EncryptString(half + "0123456789abcdeF", "pw", false);
    QVERIFY(mixed.left(16) != mixed.mid(16));
}

// Two passwords that must act as one key.
void tst_clsSerpent::keyFromPassword_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("samePassword");
    const QByteArray key32 = "0123456789ABCDEF0123456789abcdef";
    // A short password acts as if zero-filled to 32 bytes, and a long one as if cut to its first
    // 32.
    QTest::newRow("short key = key zero-filled to 32") << QByteArray("abc") << QByteArray("abc") + QByteArray(29, '\0');
    QTest::newRow("one char = zero-filled") << QByteArray("x") << QByteArray("x") + QByteArray(31, '\0');
    QTest::newRow("40 chars = first 32") << key32 + "XYZxyz78" << key32;
    QTest::newRow("33 chars = first 32") << key32 + "!" << key32;
    QTest::newRow("empty = 32 zeros") << QByteArray() << QByteArray(32, '\0');
}

void tst_clsSerpent::keyFromPassword()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, samePassword);
    clsSerpent cipher;
    const QByteArray text = "a text of more than one block to encrypt";
    const QByteArray encrypted = cipher.EncryptString(text, password, false);
    QCOMPARE(cipher.EncryptString(text, samePassword, false), encrypted);
    QCOMPARE(cipher.DecryptString(encrypted, samePassword, false), zeroFilled(text));
}

// The 32nd byte counts, and a password that differs there gives another ciphertext.
void tst_clsSerpent::keyBytesUpTo32Count()
{
    clsSerpent cipher;
    const QByteArray key32 = "0123456789ABCDEF0123456789abcdef";
    QByteArray changedLast = key32;
    // Index 31 is the last byte of the key that is kept.
    changedLast[31] = 'g';
    QVERIFY(cipher.EncryptString("text", key32, false) != cipher.EncryptString("text", changedLast, false));
    QVERIFY(cipher.EncryptString("text", "abc", false) != cipher.EncryptString("text", "abd", false));
}

void tst_clsSerpent::emptyPasswordIsAllZeroKey()
{
    clsSerpent cipher;
    const QByteArray text = "plain text block";
    const QByteArray encrypted = cipher.EncryptString(text, QByteArray(), false);
    // The text is exactly one 16-byte block, so the whole output can be compared with a single
    // block-cipher call.
    QCOMPARE(encrypted, blockCipher(text, QByteArray(32, '\0'), false));
    QVERIFY(encrypted != text);
}

void tst_clsSerpent::blockByBlockEqualsWholeBuffer()
{
    clsSerpent cipher;
    const QByteArray key = "block by block";
    // 77 bytes make 5 blocks with 3 bytes of zero fill. Seed 7 gives a different pattern from the
    // other tests.
    const QByteArray text = patternText(16 * 5 - 3, 7);
    const QByteArray plain = zeroFilled(text);
    const QByteArray whole = cipher.EncryptString(text, key, false);
    QCOMPARE(whole.size(), plain.size());
    // Each block matches the raw cipher in both directions and also matches EncryptString of that
    // block alone. So the buffer is handled as separate blocks with no link between them.
    for (qsizetype offset = 0; offset < plain.size(); offset += 16) {
        const QByteArray block = plain.mid(offset, 16);
        QCOMPARE(whole.mid(offset, 16), blockCipher(block, key, false));
        QCOMPARE(whole.mid(offset, 16), cipher.EncryptString(block, key, false));
        QCOMPARE(cipher.DecryptString(whole.mid(offset, 16), key, false), block);
        QCOMPARE(blockCipher(whole.mid(offset, 16), key, true), block);
    }
}

void tst_clsSerpent::hexOutputIsUpperCaseWithLeadingZero()
{
    clsSerpent cipher;
    const QByteArray text = patternText(256, 3);
    const QByteArray raw = cipher.EncryptString(text, "hex", false);
    const QByteArray hex = cipher.EncryptString(text, "hex", true);
    QCOMPARE(hex.size(), 2 * raw.size());
    // The check needs at least one byte below 16, whose hex form must begin with 0.
    bool sawSmallByte = false;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const auto byte = static_cast<unsigned char>(raw[i]);
        sawSmallByte = sawSmallByte || byte < 16;
        // Each byte becomes two upper-case digits, for example 0x0A becomes "0A".
        QCOMPARE(hex.mid(2 * i, 2), QByteArray::number(byte, 16).rightJustified(2, '0').toUpper());
    }
    QVERIFY2(sawSmallByte, "the ciphertext should hold a byte below 16 to show its leading zero");
    for (const char c : hex)
        QVERIFY2((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'), hex.constData());
}

void tst_clsSerpent::hexInputReadsLowerCase()
{
    clsSerpent cipher;
    const QByteArray text = "lower-case hex digits are read too";
    const QByteArray hex = cipher.EncryptString(text, "k", true);
    // Makes sure the hex holds letters; otherwise lower-casing it would change nothing and prove
    // nothing.
    QVERIFY(hex != hex.toLower());
    QCOMPARE(cipher.DecryptString(hex.toLower(), "k", true), zeroFilled(text));
    QCOMPARE(cipher.DecryptString(hex, "k", true), zeroFilled(text));
}

// Each pair is read up to its first character that is not a hex digit; the rest of the pair is
// ignored. Compared with the raw bytes that the reading should give.
void tst_clsSerpent::nonHexInput_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray rest = QByteArray("00").repeated(15);
    const QByteArray restBytes(15, '\0');
    QTest::newRow("ZZ gives 0") << "ZZ" + rest << QByteArray(1, '\0') + restBytes;
    QTest::newRow("1Z gives 1") << "1Z" + rest << QByteArray(1, '\x01') + restBytes;
    QTest::newRow("Z1 gives 0") << "Z1" + rest << QByteArray(1, '\0') + restBytes;
    QTest::newRow("fG gives 15") << "fG" + rest << QByteArray(1, '\x0F') + restBytes;
    // " 1" and "+1" both stop at their first character, so each pair gives 0.
    QTest::newRow("space and sign") << " 1+1" + QByteArray("00").repeated(14) << QByteArray(16, '\0');
    QTest::newRow("all pairs bad") << QByteArray("zz").repeated(16) << QByteArray(16, '\0');
    // "g2" and "ZZ" stop at once and give 0. "7z" reads the 7 alone and gives 7.
    QTest::newRow("mixed") << QByteArray("A1g2b3ZZ7z") + QByteArray("ff").repeated(11)
                           << QByteArray("\xA1\x00\xB3\x00\x07", 5) + QByteArray(11, '\xFF');
    // An odd count reads its last digit alone, so E gives 0x0E. Five digits make three bytes.
    QTest::newRow("odd count, last digit alone") << QByteArray("ABCDE") << QByteArray("\xAB\xCD\x0E", 3);
    QTest::newRow("odd count, last non-hex") << QByteArray("ABq") << QByteArray("\xAB\x00", 2);
    QTest::newRow("one non-hex char") << QByteArray("q") << QByteArray(1, '\0');
    // Bytes above 127 are not hex digits, so the two of them form one pair that gives 0.
    QTest::newRow("high bytes") << QByteArray("\xFF\x80", 2) << QByteArray(1, '\0');
}

void tst_clsSerpent::nonHexInput()
{
    QFETCH(QByteArray, hex);
    QFETCH(QByteArray, bytes);
    clsSerpent cipher;
    // The decrypt of the hex must equal the decrypt of the bytes it should read as. The sizes are
    // compared first because input shorter than a block keeps its own length.
    const QByteArray fromHex = cipher.DecryptString(hex, "key", true);
    QCOMPARE(fromHex.size(), bytes.size());
    QCOMPARE(fromHex, cipher.DecryptString(bytes, "key", false));
}

void tst_clsSerpent::progress_data()
{
    QTest::addColumn<bool>("decrypt");
    QTest::addColumn<int>("length");
    QTest::addColumn<QList<qint16>>("expected");
    // One value per block: the share of the input before that block. The last block reports 100
    // instead. So 3 blocks give 0, 33, 100, and one block or none gives only 100.
    QTest::newRow("encrypt empty text") << false << 0 << QList<qint16>{100};
    QTest::newRow("encrypt 1 block") << false << 16 << QList<qint16>{100};
    QTest::newRow("encrypt 3 blocks") << false << 40 << QList<qint16>{0, 33, 100};
    // A half goes to the even neighbour: 12.5 gives 12, 37.5 gives 38 and 62.5 gives 62.
    QTest::newRow("encrypt 8 blocks") << false << 128 << QList<qint16>{0, 12, 25, 38, 50, 62, 75, 100};
    QTest::newRow("decrypt 8 blocks") << true << 128 << QList<qint16>{0, 12, 25, 38, 50, 62, 75, 100};
    // Decrypt counts a short last block as a block. So 50 bytes make 4 blocks, with 100*16/50 = 32
    // and 100*32/50 = 64 before the final 100.
    QTest::newRow("decrypt 1 short block") << true << 5 << QList<qint16>{100};
    QTest::newRow("decrypt 20 bytes") << true << 20 << QList<qint16>{0, 100};
    QTest::newRow("decrypt 50 bytes") << true << 50 << QList<qint16>{0, 32, 64, 100};
    // 100 * 16 / 96 = 16.67 and 100 * 80 / 96 = 83.33: to the nearest, not truncated.
    QTest::newRow("decrypt 96 bytes") << true << 96 << QList<qint16>{0, 17, 33, 50, 67, 100};
}

void tst_clsSerpent::progress()
{
    QFETCH(bool, decrypt);
    QFETCH(int, length);
    QFETCH(QList<qint16>, expected);
    clsSerpent cipher;
    QSignalSpy spy(&cipher, &clsSerpent::Progress);
    // The pattern is decrypted as if it were ciphertext. That is enough here, because only the
    // percents are checked.
    const QByteArray text = patternText(length);
    if (decrypt)
        cipher.DecryptString(text, "pw", false);
    else
        cipher.EncryptString(text, "pw", false);
    QCOMPARE(percents(spy), expected);

    // Hex in and out report the same: Progress counts blocks of bytes, not hex digits.
    spy.clear();
    if (decrypt)
        cipher.DecryptString(text.toHex(), "pw", true);
    else
        cipher.EncryptString(text, "pw", true);
    QCOMPARE(percents(spy), expected);
}

void tst_clsSerpent::emptyDecrypt_data()
{
    QTest::addColumn<bool>("hex");
    QTest::newRow("raw") << false;
    QTest::newRow("hex") << true;
}

void tst_clsSerpent::emptyDecrypt()
{
    QFETCH(bool, hex);
    clsSerpent cipher;
    QSignalSpy spy(&cipher, &clsSerpent::Progress);
    const QByteArray result = cipher.DecryptString(QByteArray(), "pw", hex);
    QVERIFY(result.isEmpty());
    // An empty ciphertext gives an empty result and no Progress at all, not even 100, unlike an
    // empty encrypt.
    QCOMPARE(spy.count(), 0);
}

// The packet separators 2 and 4 are ordinary ciphertext bytes. The text is found by counting
// up until its ciphertext holds both, so the case is the same on every run.
void tst_clsSerpent::ciphertextWithFieldBytes()
{
    clsSerpent cipher;
    const QByteArray key = "separators";
    QByteArray text;
    QByteArray encrypted;
    // At most 20000 tries. If no try has both bytes, the QVERIFY2 after the loop fails.
    for (int i = 0; i < 20000; ++i) {
        const QByteArray candidate = "message number " + QByteArray::number(i) + " of a chat";
        const QByteArray candidateCipher = cipher.EncryptString(candidate, key, false);
        if (candidateCipher.contains('\x02') && candidateCipher.contains('\x04')) {
            text = candidate;
            encrypted = candidateCipher;
            break;
        }
    }
    QVERIFY2(!text.isEmpty(), "no text gave a ciphertext with the bytes 2 and 4");
    QCOMPARE(cipher.DecryptString(encrypted, key, false), zeroFilled(text));
}

// A cut ciphertext: its whole blocks decrypt right; the short last block keeps in its missing
// positions the previous input block's bytes (zeros when it is the first block).
void tst_clsSerpent::cutCiphertext_data()
{
    QTest::addColumn<int>("cutTo");
    QTest::newRow("32 cut to 20") << 20;
    QTest::newRow("32 cut to 17") << 17;
    QTest::newRow("32 cut to 5") << 5;
    QTest::newRow("32 cut to 31") << 31;
}

void tst_clsSerpent::cutCiphertext()
{
    QFETCH(int, cutTo);
    clsSerpent cipher;
    const QByteArray key = "cut";
    const QByteArray text = "the first sixteen, and then more";
    QCOMPARE(text.size(), 32);
    const QByteArray encrypted = cipher.EncryptString(text, key, false);
    const QByteArray cut = encrypted.left(cutTo);
    const QByteArray decrypted = cipher.DecryptString(cut, key, false);
    // A cut ciphertext is not padded: the output keeps the cut length.
    QCOMPARE(decrypted.size(), cutTo);

    // The bytes that lie in full blocks: a cut to 20 gives 16, and a cut to 5 gives 0.
    const qsizetype whole = cutTo / 16 * 16;
    QCOMPARE(decrypted.left(whole), text.left(whole));
    const QByteArray previous = whole == 0 ? QByteArray(16, '\0') : encrypted.mid(whole - 16, 16);
    // The short block's missing tail comes from the previous ciphertext block at the same
    // positions. Cut to 20, that is the 4 bytes left in block 2 followed by bytes 4 to 15 of block
    // 1.
    const QByteArray shortBlock = cut.mid(whole) + previous.mid(cutTo - whole);
    // The raw decrypt of that rebuilt block, cut to the short length, is what the tail must hold.
    QCOMPARE(decrypted.mid(whole), blockCipher(shortBlock, key, true).left(cutTo - whole));
}

void tst_clsSerpent::wrongPasswordKeepsLength()
{
    clsSerpent cipher;
    const QByteArray text = "meet at noon by the old bridge";
    const QByteArray encrypted = cipher.EncryptString(text, "right", false);
    const QByteArray wrong = cipher.DecryptString(encrypted, "wrong", false);
    // No error and the same length, yet with the wrong key neither the padded text nor even its
    // first block comes back.
    QCOMPARE(wrong.size(), encrypted.size());
    QVERIFY(wrong != zeroFilled(text));
    QVERIFY(!wrong.startsWith(text.left(16)));
}

void tst_clsSerpent::longText()
{
    clsSerpent cipher;
    const QByteArray text = patternText(40000, 5);
    const QByteArray encrypted = cipher.EncryptString(text, "long", false);
    // 40000 is a multiple of 16, so no fill is added and the decrypt equals the text exactly.
    QCOMPARE(encrypted.size(), 40000);
    QCOMPARE(cipher.DecryptString(encrypted, "long", false), text);
}

// The program's one instance, called again from inside a yield under another password, at every
// yield of the outer call: both calls give what they give alone.
void tst_clsSerpent::nestedCallAtEveryYield_data()
{
    QTest::addColumn<bool>("outerDecrypts");
    QTest::addColumn<bool>("nestedDecrypts");
    QTest::newRow("encrypt in encrypt") << false << false;
    QTest::newRow("decrypt in encrypt") << false << true;
    QTest::newRow("encrypt in decrypt") << true << false;
    QTest::newRow("decrypt in decrypt") << true << true;
}

void tst_clsSerpent::nestedCallAtEveryYield()
{
    QFETCH(bool, outerDecrypts);
    QFETCH(bool, nestedDecrypts);
    clsSerpent cipher;
    const QByteArray outerKey = "outer password";
    const QByteArray nestedKey = "a different one";
    const QByteArray outerText = patternText(16 * 6 + 5, 1);
    const QByteArray nestedText = patternText(16 * 3 + 9, 2);
    // The expected values are made before the hook is set, so these calls run with no nesting.
    const QByteArray outerCipher = cipher.EncryptString(outerText, outerKey, false);
    const QByteArray nestedCipher = cipher.EncryptString(nestedText, nestedKey, false);

    const QByteArray outerInput = outerDecrypts ? outerCipher : outerText;
    const QByteArray outerExpected = outerDecrypts ? zeroFilled(outerText) : outerCipher;
    const QByteArray nestedInput = nestedDecrypts ? nestedCipher : nestedText;
    const QByteArray nestedExpected = nestedDecrypts ? zeroFilled(nestedText) : nestedCipher;

    int nestedCalls = 0;
    int nestedWrong = 0;
    bool inNested = false;
    SetPumpHook([&] {
        if (inNested)
            return;  // the nested call's own yields
        // Set before the nested call, so the nested call's own yields return at once. That leaves
        // exactly one nested call per outer yield.
        inNested = true;
        ++nestedCalls;
        const QByteArray result = nestedDecrypts ? cipher.DecryptString(nestedInput, nestedKey, false)
                                                 : cipher.EncryptString(nestedInput, nestedKey, false);
        if (result != nestedExpected)
            ++nestedWrong;
        inNested = false;
    });
    const QByteArray outer = outerDecrypts ? cipher.DecryptString(outerInput, outerKey, false)
                                           : cipher.EncryptString(outerInput, outerKey, false);
    SetPumpHook({});

    QCOMPARE(outer, outerExpected);
    // One yield per block of the outer call: 101 bytes pad to 112, which is 7 blocks, so there are
    // 7 nested calls.
    QCOMPARE(nestedCalls, static_cast<int>(outerCipher.size() / 16));
    QCOMPARE(nestedWrong, 0);
}

void tst_clsSerpent::callerTextChangedDuringYield_data()
{
    QTest::addColumn<bool>("decrypt");
    QTest::newRow("encrypt") << false;
    QTest::newRow("decrypt") << true;
}

// A handler run in a yield may change the buffer that the caller passed (a receive buffer that
// grows); the call goes on with the text as it was when it began.
void tst_clsSerpent::callerTextChangedDuringYield()
{
    QFETCH(bool, decrypt);
    clsSerpent cipher;
    const QByteArray key = "buffer";
    // 64 bytes are exactly 4 blocks, so the expected result has no zero fill.
    const QByteArray original = decrypt ? cipher.EncryptString(patternText(64), key, false) : patternText(64);
    const QByteArray expected = decrypt ? cipher.DecryptString(original, key, false)
                                        : cipher.EncryptString(original, key, false);
    QByteArray buffer = original;
    SetPumpHook([&] {
        // Flips a byte in the first block and one in the third, and makes the buffer longer. The
        // result must still match the input as it was when the call began.
        buffer[0] = static_cast<char>(buffer[0] ^ 0x55);
        buffer[40] = static_cast<char>(buffer[40] ^ 0x55);
        buffer.append("more");
    });
    const QByteArray result = decrypt ? cipher.DecryptString(buffer, key, false) : cipher.EncryptString(buffer, key, false);
    SetPumpHook({});
    QCOMPARE(result, expected);
    // Shows that the hook really ran and changed the caller's buffer.
    QVERIFY(buffer != original);
}

QTEST_GUILESS_MAIN(tst_clsSerpent)
#include "tst_clsserpent.moc"
