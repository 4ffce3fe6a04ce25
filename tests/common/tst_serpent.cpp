// Serpent block cipher: against nettle's independent Serpent (a test-only oracle) under this
// system's byte order, round trips, the byte positions of key and block, and a known answer.
#include "Serpent.h"

#include <QRandomGenerator>
#include <QTest>

#include <nettle/serpent.h>

#include <array>
#include <cstdint>

namespace {

using Block = std::array<std::uint8_t, 16>;
using Key = std::array<std::uint8_t, 32>;

// nettle reads consecutive little-endian words, the first group of four bytes being X0 (w-8 for
// the key). Ours takes the groups in the reverse order, the bytes inside each group unchanged.
template <std::size_t N>
std::array<std::uint8_t, N> reverseGroups(const std::array<std::uint8_t, N> &Bytes)
{
    std::array<std::uint8_t, N> reversed{};
    for (std::size_t group = 0; group < N / 4; ++group)
        for (std::size_t i = 0; i < 4; ++i)
            reversed[4 * (N / 4 - 1 - group) + i] = Bytes[4 * group + i];
    return reversed;
}

Block nettleEncrypt(const Key &K, const Block &In)
{
    serpent_ctx ctx;
    serpent_set_key(&ctx, K.size(), K.data());
    Block out{};
    serpent_encrypt(&ctx, out.size(), out.data(), In.data());
    return out;
}

Block nettleDecrypt(const Key &K, const Block &In)
{
    serpent_ctx ctx;
    serpent_set_key(&ctx, K.size(), K.data());
    Block out{};
    serpent_decrypt(&ctx, out.size(), out.data(), In.data());
    return out;
}

Block ourEncrypt(const Key &K, const Block &In)
{
    Serpent cipher;
    cipher.SetKey(K.data());
    Block out{};
    cipher.EncryptBlock(In.data(), out.data());
    return out;
}

Block ourDecrypt(const Key &K, const Block &In)
{
    Serpent cipher;
    cipher.SetKey(K.data());
    Block out{};
    cipher.DecryptBlock(In.data(), out.data());
    return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> randomBytes(QRandomGenerator &Random)
{
    std::array<std::uint8_t, N> bytes{};
    for (auto &byte : bytes)
        byte = static_cast<std::uint8_t>(Random.bounded(256));
    return bytes;
}

template <std::size_t N>
QByteArray hexOf(const std::array<std::uint8_t, N> &Bytes)
{
    return QByteArray(reinterpret_cast<const char *>(Bytes.data()), N).toHex();
}

template <std::size_t N>
std::array<std::uint8_t, N> fromHex(const char *Hex)
{
    const QByteArray bytes = QByteArray::fromHex(Hex);
    std::array<std::uint8_t, N> result{};
    Q_ASSERT(bytes.size() == static_cast<qsizetype>(N));
    std::copy(bytes.begin(), bytes.end(), result.begin());
    return result;
}

constexpr int RANDOM_CASES = 500;

} // namespace

class tst_Serpent : public QObject
{
    Q_OBJECT

private slots:
    void equalsNettleWithGroupsReversed();
    void differsFromNettleWithGroupsInPlace();
    void decryptUndoesEncrypt();
    void blockBytePositions_data();
    void blockBytePositions();
    void keyBytePositions_data();
    void keyBytePositions();
    void knownAnswer_data();
    void knownAnswer();
    void setKeyReplacesAllRoundKeys();
    void inPlaceBlock();
    void blockByBlockEqualsWholeBuffer();
};

void tst_Serpent::equalsNettleWithGroupsReversed()
{
    QRandomGenerator random(20240611);
    for (int i = 0; i < RANDOM_CASES; ++i) {
        const Key key = randomBytes<32>(random);
        const Block block = randomBytes<16>(random);
        const Block expectedCipher = reverseGroups(nettleEncrypt(reverseGroups(key), reverseGroups(block)));
        QCOMPARE(hexOf(ourEncrypt(key, block)), hexOf(expectedCipher));
        const Block expectedPlain = reverseGroups(nettleDecrypt(reverseGroups(key), reverseGroups(block)));
        QCOMPARE(hexOf(ourDecrypt(key, block)), hexOf(expectedPlain));
    }
}

void tst_Serpent::differsFromNettleWithGroupsInPlace()
{
    QRandomGenerator random(77);
    for (int i = 0; i < RANDOM_CASES; ++i) {
        const Key key = randomBytes<32>(random);
        const Block block = randomBytes<16>(random);
        QVERIFY(ourEncrypt(key, block) != nettleEncrypt(key, block));
        QVERIFY(ourDecrypt(key, block) != nettleDecrypt(key, block));
    }
}

void tst_Serpent::decryptUndoesEncrypt()
{
    QRandomGenerator random(4242);
    for (int i = 0; i < RANDOM_CASES; ++i) {
        const Key key = randomBytes<32>(random);
        const Block block = randomBytes<16>(random);
        Serpent cipher;
        cipher.SetKey(key.data());
        Block encrypted{};
        Block decrypted{};
        cipher.EncryptBlock(block.data(), encrypted.data());
        QVERIFY(encrypted != block);
        cipher.DecryptBlock(encrypted.data(), decrypted.data());
        QCOMPARE(hexOf(decrypted), hexOf(block));
    }
}

// A block with one byte set, against nettle with that byte where its word and place say: b0 is the
// lowest byte of X3 (nettle's byte 12), b15 the highest of X0 (nettle's byte 3), and so on.
void tst_Serpent::blockBytePositions_data()
{
    QTest::addColumn<int>("ourByte");
    QTest::addColumn<int>("nettleByte");
    QTest::newRow("b0 = lowest byte of X3") << 0 << 12;
    QTest::newRow("b3 = highest byte of X3") << 3 << 15;
    QTest::newRow("b4 = lowest byte of X2") << 4 << 8;
    QTest::newRow("b11 = highest byte of X1") << 11 << 7;
    QTest::newRow("b12 = lowest byte of X0") << 12 << 0;
    QTest::newRow("b15 = highest byte of X0") << 15 << 3;
}

void tst_Serpent::blockBytePositions()
{
    QFETCH(int, ourByte);
    QFETCH(int, nettleByte);
    QRandomGenerator random(static_cast<quint32>(ourByte) + 1);
    const Key key = randomBytes<32>(random);
    const Key nettleKey = reverseGroups(key);

    Block ours{};
    Block theirs{};
    ours[ourByte] = 0xA5;
    theirs[nettleByte] = 0xA5;
    // Outputs compared as whole words: X3 (our bytes 0-3) is nettle's last group, and so on.
    QCOMPARE(hexOf(ourEncrypt(key, ours)), hexOf(reverseGroups(nettleEncrypt(nettleKey, theirs))));
    QCOMPARE(hexOf(ourDecrypt(key, ours)), hexOf(reverseGroups(nettleDecrypt(nettleKey, theirs))));

    // The same byte placed anywhere else gives another result.
    Block elsewhere{};
    elsewhere[(nettleByte + 1) % 16] = 0xA5;
    QVERIFY(ourEncrypt(key, ours) != reverseGroups(nettleEncrypt(nettleKey, elsewhere)));
}

// Keys that differ in one group only: k28..k31 are w-8 (nettle's first key word), k0..k3 w-1.
void tst_Serpent::keyBytePositions_data()
{
    QTest::addColumn<int>("ourFirstByte");
    QTest::addColumn<int>("nettleFirstByte");
    QTest::newRow("k28..k31 = w-8") << 28 << 0;
    QTest::newRow("k24..k27 = w-7") << 24 << 4;
    QTest::newRow("k0..k3 = w-1") << 0 << 28;
}

void tst_Serpent::keyBytePositions()
{
    QFETCH(int, ourFirstByte);
    QFETCH(int, nettleFirstByte);
    QRandomGenerator random(static_cast<quint32>(ourFirstByte) + 100);
    const Block block = randomBytes<16>(random);

    Key ours{};
    Key theirs{};
    const std::uint8_t word[4] = {0x01, 0x23, 0x45, 0x67};
    for (int i = 0; i < 4; ++i) {
        ours[ourFirstByte + i] = word[i];
        theirs[nettleFirstByte + i] = word[i];
    }
    QCOMPARE(hexOf(ourEncrypt(ours, block)), hexOf(reverseGroups(nettleEncrypt(theirs, reverseGroups(block)))));
    // And the key is not the all-zero key: it changes the result.
    QVERIFY(ourEncrypt(ours, block) != ourEncrypt(Key{}, block));
}

// Known answers in this system's byte order. They were computed with nettle 3.8.1 (serpent_set_key
// with 32 bytes, serpent_encrypt) on the group-reversed key and block, the result's groups reversed
// back; the byte strings below are as our key, plaintext and ciphertext stand.
void tst_Serpent::knownAnswer_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");
    QTest::newRow("all zero") << QByteArray("0000000000000000000000000000000000000000000000000000000000000000")
                              << QByteArray("00000000000000000000000000000000") << QByteArray("454910895019180498d98df949672ba8");
    QTest::newRow("counting") << QByteArray("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")
                              << QByteArray("00112233445566778899aabbccddeeff") << QByteArray("cc2714b3d8864c2bc11d13ab1a69db75");
}

void tst_Serpent::knownAnswer()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);
    const Key k = fromHex<32>(key.constData());
    const Block p = fromHex<16>(plain.constData());
    QCOMPARE(hexOf(ourEncrypt(k, p)), cipher);
    QCOMPARE(hexOf(ourDecrypt(k, fromHex<16>(cipher.constData()))), plain);
}

void tst_Serpent::setKeyReplacesAllRoundKeys()
{
    QRandomGenerator random(9);
    const Key first = randomBytes<32>(random);
    const Key second = randomBytes<32>(random);
    const Block block = randomBytes<16>(random);
    Serpent reused;
    reused.SetKey(first.data());
    reused.SetKey(second.data());
    Block out{};
    reused.EncryptBlock(block.data(), out.data());
    QCOMPARE(hexOf(out), hexOf(ourEncrypt(second, block)));
}

void tst_Serpent::inPlaceBlock()
{
    QRandomGenerator random(10);
    const Key key = randomBytes<32>(random);
    const Block original = randomBytes<16>(random);
    Serpent cipher;
    cipher.SetKey(key.data());
    Block block = original;
    cipher.EncryptBlock(block.data(), block.data());
    QCOMPARE(hexOf(block), hexOf(ourEncrypt(key, original)));
    cipher.DecryptBlock(block.data(), block.data());
    QCOMPARE(hexOf(block), hexOf(original));
}

// nettle over a 64-byte buffer in one call gives, block for block, what our single blocks give.
void tst_Serpent::blockByBlockEqualsWholeBuffer()
{
    QRandomGenerator random(11);
    const Key key = randomBytes<32>(random);
    const auto buffer = randomBytes<64>(random);

    std::array<std::uint8_t, 64> nettleInput{};
    for (std::size_t block = 0; block < 4; ++block)
        for (std::size_t i = 0; i < 16; ++i)
            nettleInput[16 * block + i] = buffer[16 * block + 12 - 4 * (i / 4) + i % 4];
    serpent_ctx ctx;
    const Key nettleKey = reverseGroups(key);
    serpent_set_key(&ctx, nettleKey.size(), nettleKey.data());
    std::array<std::uint8_t, 64> nettleOutput{};
    serpent_encrypt(&ctx, nettleOutput.size(), nettleOutput.data(), nettleInput.data());

    Serpent cipher;
    cipher.SetKey(key.data());
    for (std::size_t block = 0; block < 4; ++block) {
        Block ours{};
        cipher.EncryptBlock(buffer.data() + 16 * block, ours.data());
        Block theirs{};
        std::copy_n(nettleOutput.begin() + static_cast<std::ptrdiff_t>(16 * block), 16, theirs.begin());
        QCOMPARE(hexOf(ours), hexOf(reverseGroups(theirs)));
    }
}

QTEST_APPLESS_MAIN(tst_Serpent)
#include "tst_serpent.moc"
