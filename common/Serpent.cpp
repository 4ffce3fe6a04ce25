// Serpent-256 in the bitslice description: key schedule, 32 rounds, and their inverse, with every
// S-box and round written out so that a block runs without loops or table look-ups.
#include "Serpent.h"

#include <bit>
#include <cstddef>
#include <utility>

// Byte order. The chat format fixed it, and both programs must agree on it byte for byte: block
// bytes b0..b3 form X3 (b0 least significant), b4..b7 X2, b8..b11 X1 and b12..b15 X0, and the
// result words are written back the same way; key bytes k0..k3 form w-1, k4..k7 w-2, and so on
// to k28..k31 forming w-8, again least significant byte first. This is the usual little-endian
// reading of Serpent with the order of the 4-byte groups reversed in the key, in the input and
// in the output.

namespace {

using Word = std::uint32_t;

// The key schedule's constant: the fractional part of the golden ratio.
constexpr Word PHI = 0x9E3779B9;

// The S-boxes in bitslice form: bit j of x0, x1, x2, x3 is the 4-bit input of column j, x0 its
// lowest bit, and the output bits replace them in the same way. The circuits were found by a
// search for AND/OR/XOR/NOT programs of small depth first and few operations second: a block
// goes through its 32 rounds one after the other, so each round waits for its S-box's deepest
// output. Each circuit is checked against the S-box's table at compile time, further down.

// S0: 18 operations, outputs at depth 4, 4, 3, 2.
constexpr void sbox0(Word &x0, Word &x1, Word &x2, Word &x3)
{
    const Word t4 = x1 ^ x2;
    const Word t5 = x0 | x3;
    const Word t6 = t4 ^ t5;
    const Word t7 = ~x2;
    const Word t8 = x0 ^ t7;
    const Word t9 = t6 | t8;
    const Word t10 = x0 ^ x3;
    const Word t11 = x2 ^ t10;
    const Word t12 = x1 | x2;
    const Word t13 = x1 ^ t12;
    const Word t14 = t11 | t13;
    const Word t15 = t9 ^ t14;
    const Word t16 = t12 & t10;
    const Word t17 = x0 ^ t16;
    const Word t18 = t9 ^ t17;
    const Word t19 = x2 | x3;
    const Word t20 = t4 ^ t19;
    const Word t21 = t16 ^ t20;
    x0 = t15;
    x1 = t18;
    x2 = t21;
    x3 = t6;
}

// S1: 20 operations, outputs at depth 4, 4, 3, 4.
constexpr void sbox1(Word &x0, Word &x1, Word &x2, Word &x3)
{
    const Word t4 = x1 ^ x3;
    const Word t5 = ~x2;
    const Word t6 = t4 ^ t5;
    const Word t7 = x3 | t5;
    const Word t8 = t6 & t7;
    const Word t9 = x0 ^ x2;
    const Word t10 = x3 & t5;
    const Word t11 = t9 | t10;
    const Word t12 = t8 ^ t11;
    const Word t13 = x1 | t5;
    const Word t14 = x3 | t9;
    const Word t15 = x0 ^ t4;
    const Word t16 = t14 & t15;
    const Word t17 = t13 ^ t16;
    const Word t18 = x0 & x1;
    const Word t19 = t18 ^ t6;
    const Word t20 = x2 & t9;
    const Word t21 = x3 & t9;
    const Word t22 = t21 | t6;
    const Word t23 = t20 ^ t22;
    x0 = t12;
    x1 = t17;
    x2 = t19;
    x3 = t23;
}

// S2: 19 operations, outputs at depth 3, 4, 4, 3.
constexpr void sbox2(Word &x0, Word &x1, Word &x2, Word &x3)
{
    const Word t4 = x1 ^ x3;
    const Word t5 = x0 ^ x2;
    const Word t6 = x2 & t5;
    const Word t7 = t4 ^ t6;
    const Word t8 = x1 ^ x2;
    const Word t9 = x0 ^ t8;
    const Word t10 = x0 & t4;
    const Word t11 = t9 | t10;
    const Word t12 = t4 & t5;
    const Word t13 = t12 ^ t11;
    const Word t14 = x1 & x2;
    const Word t15 = x3 & t8;
    const Word t16 = x0 | t15;
    const Word t17 = t4 ^ t14;
    const Word t18 = t17 ^ t16;
    const Word t19 = t5 | t14;
    const Word t20 = ~x1;
    const Word t21 = x3 | t20;
    const Word t22 = t19 ^ t21;
    x0 = t7;
    x1 = t13;
    x2 = t18;
    x3 = t22;
}

// S3: 19 operations, outputs at depth 4, 3, 3, 3.
constexpr void sbox3(Word &x0, Word &x1, Word &x2, Word &x3)
{
    const Word t4 = x0 & x3;
    const Word t5 = x1 & x2;
    const Word t6 = t4 ^ t5;
    const Word t7 = x1 ^ x3;
    const Word t8 = t5 | t7;
    const Word t9 = x0 | x3;
    const Word t10 = x0 ^ x2;
    const Word t11 = t9 & t10;
    const Word t12 = x0 | t11;
    const Word t13 = t6 ^ t8;
    const Word t14 = t12 ^ t13;
    const Word t15 = x1 | t4;
    const Word t16 = t11 ^ t15;
    const Word t17 = t10 | t5;
    const Word t18 = t9 & t7;
    const Word t19 = t17 ^ t18;
    const Word t20 = x0 | x2;
    const Word t21 = t7 | t20;
    const Word t22 = t6 ^ t21;
    x0 = t14;
    x1 = t16;
    x2 = t19;
    x3 = t22;
}

// S4: 20 operations, outputs at depth 3, 3, 4, 3.
constexpr void sbox4(Word &x0, Word &x1, Word &x2, Word &x3)
{
    const Word t4 = x1 ^ x3;
    const Word t5 = x0 ^ x3;
    const Word t6 = t4 | t5;
    const Word t7 = x0 ^ x2;
    const Word t8 = ~t7;
    const Word t9 = t6 ^ t8;
    const Word t10 = x0 | x3;
    const Word t11 = t7 & t10;
    const Word t12 = x2 | x3;
    const Word t13 = t12 & t4;
    const Word t14 = t11 ^ t13;
    const Word t15 = t7 | t5;
    const Word t16 = x1 & t15;
    const Word t17 = t12 ^ t5;
    const Word t18 = t17 ^ t16;
    const Word t19 = x0 | x1;
    const Word t20 = x3 & t19;
    const Word t21 = x1 | x2;
    const Word t22 = x0 ^ t21;
    const Word t23 = t20 ^ t22;
    x0 = t9;
    x1 = t14;
    x2 = t18;
    x3 = t23;
}

// S5: 20 operations, outputs at depth 3, 3, 4, 4.
constexpr void sbox5(Word &x0, Word &x1, Word &x2, Word &x3)
{
    const Word t4 = x0 ^ x2;
    const Word t5 = ~t4;
    const Word t6 = x0 ^ x1;
    const Word t7 = x1 ^ x3;
    const Word t8 = t6 | t7;
    const Word t9 = t5 ^ t8;
    const Word t10 = x0 | x3;
    const Word t11 = t6 & t10;
    const Word t12 = x2 | x3;
    const Word t13 = ~t12;
    const Word t14 = t11 ^ t13;
    const Word t15 = x1 & t4;
    const Word t16 = t7 | t15;
    const Word t17 = x2 ^ t10;
    const Word t18 = t13 | t17;
    const Word t19 = t16 ^ t18;
    const Word t20 = ~x1;
    const Word t21 = x0 & t7;
    const Word t22 = t17 | t21;
    const Word t23 = t20 ^ t22;
    x0 = t9;
    x1 = t14;
    x2 = t19;
    x3 = t23;
}

// S6: 18 operations, outputs at depth 4, 3, 4, 3.
constexpr void sbox6(Word &x0, Word &x1, Word &x2, Word &x3)
{
    const Word t4 = x0 & x3;
    const Word t5 = ~x2;
    const Word t6 = t4 ^ t5;
    const Word t7 = x0 ^ x1;
    const Word t8 = t7 | t6;
    const Word t9 = x0 ^ x3;
    const Word t10 = x1 ^ t9;
    const Word t11 = x1 & x2;
    const Word t12 = t11 | t10;
    const Word t13 = t8 ^ t12;
    const Word t14 = x1 ^ t6;
    const Word t15 = x1 | x2;
    const Word t16 = t9 & t15;
    const Word t17 = x0 ^ t16;
    const Word t18 = t8 ^ t17;
    const Word t19 = x1 | x3;
    const Word t20 = x2 ^ t19;
    const Word t21 = t16 ^ t20;
    x0 = t13;
    x1 = t14;
    x2 = t18;
    x3 = t21;
}

// S7: 21 operations, outputs at depth 4, 4, 4, 3.
constexpr void sbox7(Word &x0, Word &x1, Word &x2, Word &x3)
{
    const Word t4 = x2 ^ x3;
    const Word t5 = x0 ^ x1;
    const Word t6 = x2 | t5;
    const Word t7 = t4 & t6;
    const Word t8 = ~x0;
    const Word t9 = t5 | t8;
    const Word t10 = t9 ^ t7;
    const Word t11 = x0 | x3;
    const Word t12 = t11 ^ t4;
    const Word t13 = x1 | t12;
    const Word t14 = x0 & x2;
    const Word t15 = x3 | t14;
    const Word t16 = x0 ^ t15;
    const Word t17 = t13 ^ t16;
    const Word t18 = x3 ^ t5;
    const Word t19 = x1 & t4;
    const Word t20 = t18 | t19;
    const Word t21 = x0 ^ t12;
    const Word t22 = t20 ^ t21;
    const Word t23 = x1 | t14;
    const Word t24 = t12 ^ t23;
    x0 = t10;
    x1 = t17;
    x2 = t22;
    x3 = t24;
}

// S0 inverse: 21 operations, outputs at depth 4, 4, 3, 4.
constexpr void sboxInverse0(Word &x0, Word &x1, Word &x2, Word &x3)
{
    const Word t4 = x2 & x3;
    const Word t5 = x0 | t4;
    const Word t6 = ~x3;
    const Word t7 = x0 & x1;
    const Word t8 = t6 | t7;
    const Word t9 = t5 ^ t8;
    const Word t10 = x1 ^ x3;
    const Word t11 = x1 | x2;
    const Word t12 = t10 & t11;
    const Word t13 = x0 ^ x2;
    const Word t14 = t10 | t13;
    const Word t15 = t12 ^ t14;
    const Word t16 = t9 ^ t15;
    const Word t17 = x2 ^ t4;
    const Word t18 = x0 | t17;
    const Word t19 = t12 ^ t18;
    const Word t20 = x0 | x1;
    const Word t21 = x2 ^ t6;
    const Word t22 = t20 ^ t21;
    const Word t23 = x1 & t17;
    const Word t24 = t23 ^ t9;
    x0 = t16;
    x1 = t19;
    x2 = t22;
    x3 = t24;
}

// S1 inverse: 19 operations, outputs at depth 4, 4, 3, 3.
constexpr void sboxInverse1(Word &x0, Word &x1, Word &x2, Word &x3)
{
    const Word t4 = x1 & x3;
    const Word t5 = x0 & x2;
    const Word t6 = t4 ^ t5;
    const Word t7 = x2 ^ x3;
    const Word t8 = x1 ^ t7;
    const Word t9 = t6 | t8;
    const Word t10 = ~x0;
    const Word t11 = x1 | t10;
    const Word t12 = t7 ^ t11;
    const Word t13 = t9 ^ t12;
    const Word t14 = x0 & x3;
    const Word t15 = t14 ^ t9;
    const Word t16 = x1 ^ x3;
    const Word t17 = t5 | t16;
    const Word t18 = x1 & x2;
    const Word t19 = t10 ^ t18;
    const Word t20 = t17 ^ t19;
    const Word t21 = x0 ^ t7;
    const Word t22 = t4 ^ t21;
    x0 = t13;
    x1 = t15;
    x2 = t20;
    x3 = t22;
}

// S2 inverse: 23 operations, outputs at depth 3, 3, 3, 3.
constexpr void sboxInverse2(Word &x0, Word &x1, Word &x2, Word &x3)
{
    const Word t4 = x1 | x2;
    const Word t5 = x1 & x3;
    const Word t6 = x0 ^ t4;
    const Word t7 = t5 ^ t6;
    const Word t8 = x2 & x3;
    const Word t9 = x0 & x1;
    const Word t10 = x1 ^ x2;
    const Word t11 = x0 & x3;
    const Word t12 = t10 | t11;
    const Word t13 = t8 ^ t9;
    const Word t14 = t12 ^ t13;
    const Word t15 = ~x2;
    const Word t16 = t11 | t15;
    const Word t17 = ~x1;
    const Word t18 = x0 | x3;
    const Word t19 = t17 & t18;
    const Word t20 = t16 ^ t19;
    const Word t21 = x0 | x2;
    const Word t22 = x1 & t21;
    const Word t23 = x0 & x2;
    const Word t24 = ~x3;
    const Word t25 = t23 | t24;
    const Word t26 = t22 ^ t25;
    x0 = t7;
    x1 = t14;
    x2 = t20;
    x3 = t26;
}

// S3 inverse: 22 operations, outputs at depth 3, 4, 3, 4.
constexpr void sboxInverse3(Word &x0, Word &x1, Word &x2, Word &x3)
{
    const Word t4 = x2 | x3;
    const Word t5 = x1 & t4;
    const Word t6 = x0 | x3;
    const Word t7 = x2 ^ t6;
    const Word t8 = t5 ^ t7;
    const Word t9 = x0 & x3;
    const Word t10 = x2 ^ x3;
    const Word t11 = x1 ^ t10;
    const Word t12 = x0 ^ x1;
    const Word t13 = x2 & t12;
    const Word t14 = t11 | t13;
    const Word t15 = t9 ^ t14;
    const Word t16 = t10 & t12;
    const Word t17 = x0 ^ x3;
    const Word t18 = x1 | x2;
    const Word t19 = t17 & t18;
    const Word t20 = t16 | t19;
    const Word t21 = x0 & t10;
    const Word t22 = x1 | t21;
    const Word t23 = x2 & t10;
    const Word t24 = x0 ^ t23;
    const Word t25 = t22 ^ t24;
    x0 = t8;
    x1 = t15;
    x2 = t20;
    x3 = t25;
}

// S4 inverse: 19 operations, outputs at depth 4, 3, 4, 3.
constexpr void sboxInverse4(Word &x0, Word &x1, Word &x2, Word &x3)
{
    const Word t4 = x0 & x1;
    const Word t5 = x1 ^ x3;
    const Word t6 = t4 | t5;
    const Word t7 = x2 | x3;
    const Word t8 = x0 ^ x3;
    const Word t9 = t7 & t8;
    const Word t10 = ~x2;
    const Word t11 = t8 ^ t10;
    const Word t12 = t9 | t11;
    const Word t13 = t6 ^ t12;
    const Word t14 = x2 ^ t4;
    const Word t15 = t14 ^ t9;
    const Word t16 = x1 | x3;
    const Word t17 = t14 | t11;
    const Word t18 = t7 ^ t16;
    const Word t19 = t18 ^ t17;
    const Word t20 = t8 & t16;
    const Word t21 = x1 ^ t7;
    const Word t22 = t20 ^ t21;
    x0 = t13;
    x1 = t15;
    x2 = t19;
    x3 = t22;
}

// S5 inverse: 21 operations, outputs at depth 3, 3, 3, 3.
constexpr void sboxInverse5(Word &x0, Word &x1, Word &x2, Word &x3)
{
    const Word t4 = x0 & x1;
    const Word t5 = x0 ^ x3;
    const Word t6 = t4 | t5;
    const Word t7 = x1 & x2;
    const Word t8 = t7 ^ t6;
    const Word t9 = x2 ^ x3;
    const Word t10 = x0 | x1;
    const Word t11 = t9 & t10;
    const Word t12 = x1 | x3;
    const Word t13 = x0 ^ t12;
    const Word t14 = t11 ^ t13;
    const Word t15 = x0 & x3;
    const Word t16 = x0 ^ x2;
    const Word t17 = t15 | t16;
    const Word t18 = x0 | x3;
    const Word t19 = x1 & t18;
    const Word t20 = t17 ^ t19;
    const Word t21 = x2 | t4;
    const Word t22 = ~x1;
    const Word t23 = t15 ^ t22;
    const Word t24 = t21 ^ t23;
    x0 = t8;
    x1 = t14;
    x2 = t20;
    x3 = t24;
}

// S6 inverse: 21 operations, outputs at depth 4, 3, 4, 4.
constexpr void sboxInverse6(Word &x0, Word &x1, Word &x2, Word &x3)
{
    const Word t4 = x2 ^ x3;
    const Word t5 = ~t4;
    const Word t6 = x0 ^ x2;
    const Word t7 = x3 & t6;
    const Word t8 = ~x1;
    const Word t9 = x0 | x2;
    const Word t10 = t8 & t9;
    const Word t11 = t7 | t10;
    const Word t12 = t5 ^ t11;
    const Word t13 = x0 ^ t8;
    const Word t14 = x3 ^ t9;
    const Word t15 = t13 ^ t14;
    const Word t16 = x2 ^ t8;
    const Word t17 = t5 | t16;
    const Word t18 = x1 ^ t6;
    const Word t19 = t7 | t18;
    const Word t20 = t17 ^ t19;
    const Word t21 = x2 | t13;
    const Word t22 = t6 & t8;
    const Word t23 = t4 | t22;
    const Word t24 = t21 ^ t23;
    x0 = t12;
    x1 = t15;
    x2 = t20;
    x3 = t24;
}

// S7 inverse: 20 operations, outputs at depth 4, 3, 3, 3.
constexpr void sboxInverse7(Word &x0, Word &x1, Word &x2, Word &x3)
{
    const Word t4 = x0 & x1;
    const Word t5 = x1 ^ x3;
    const Word t6 = t4 | t5;
    const Word t7 = x0 | x3;
    const Word t8 = x2 & t7;
    const Word t9 = t6 ^ t8;
    const Word t10 = x0 ^ x1;
    const Word t11 = x2 | x3;
    const Word t12 = t10 & t11;
    const Word t13 = ~t7;
    const Word t14 = t12 ^ t13;
    const Word t15 = t9 ^ t14;
    const Word t16 = x0 | x2;
    const Word t17 = ~x3;
    const Word t18 = t16 ^ t17;
    const Word t19 = t12 ^ t18;
    const Word t20 = x2 | t4;
    const Word t21 = x0 | x1;
    const Word t22 = x3 & t21;
    const Word t23 = t20 ^ t22;
    x0 = t15;
    x1 = t19;
    x2 = t9;
    x3 = t23;
}

// The published S-boxes S0 to S7 as tables, to check the circuits above at compile time.
constexpr std::uint8_t SBOX_TABLES[8][16] = {
    {3, 8, 15, 1, 10, 6, 5, 11, 14, 13, 4, 2, 7, 0, 9, 12},
    {15, 12, 2, 7, 9, 0, 5, 10, 1, 11, 14, 8, 6, 13, 3, 4},
    {8, 6, 7, 9, 3, 12, 10, 15, 13, 1, 14, 4, 0, 11, 5, 2},
    {0, 15, 11, 8, 12, 9, 6, 3, 13, 1, 2, 4, 10, 7, 5, 14},
    {1, 15, 8, 3, 12, 0, 11, 6, 2, 5, 4, 10, 9, 14, 7, 13},
    {15, 5, 2, 11, 4, 10, 9, 12, 0, 3, 14, 8, 13, 6, 7, 1},
    {7, 2, 12, 5, 8, 4, 6, 11, 14, 9, 1, 15, 13, 3, 10, 0},
    {1, 13, 15, 0, 14, 8, 2, 11, 7, 4, 12, 10, 9, 3, 5, 6},
};

template <int N>
constexpr void sbox(Word &x0, Word &x1, Word &x2, Word &x3)
{
    if constexpr (N == 0) sbox0(x0, x1, x2, x3);
    else if constexpr (N == 1) sbox1(x0, x1, x2, x3);
    else if constexpr (N == 2) sbox2(x0, x1, x2, x3);
    else if constexpr (N == 3) sbox3(x0, x1, x2, x3);
    else if constexpr (N == 4) sbox4(x0, x1, x2, x3);
    else if constexpr (N == 5) sbox5(x0, x1, x2, x3);
    else if constexpr (N == 6) sbox6(x0, x1, x2, x3);
    else sbox7(x0, x1, x2, x3);
}

template <int N>
constexpr void sboxInverse(Word &x0, Word &x1, Word &x2, Word &x3)
{
    if constexpr (N == 0) sboxInverse0(x0, x1, x2, x3);
    else if constexpr (N == 1) sboxInverse1(x0, x1, x2, x3);
    else if constexpr (N == 2) sboxInverse2(x0, x1, x2, x3);
    else if constexpr (N == 3) sboxInverse3(x0, x1, x2, x3);
    else if constexpr (N == 4) sboxInverse4(x0, x1, x2, x3);
    else if constexpr (N == 5) sboxInverse5(x0, x1, x2, x3);
    else if constexpr (N == 6) sboxInverse6(x0, x1, x2, x3);
    else sboxInverse7(x0, x1, x2, x3);
}

// Runs the circuit on all 16 inputs at once (column v holds input v) and compares each column
// with the table; Inverse checks that the inverse circuit maps S(v) back to v.
template <int N, bool Inverse>
constexpr bool circuitMatchesTable()
{
    Word x[4] = {};
    for (int v = 0; v < 16; ++v) {
        const int in = Inverse ? SBOX_TABLES[N][v] : v;
        for (int bit = 0; bit < 4; ++bit)
            x[bit] |= static_cast<Word>((in >> bit) & 1) << v;
    }
    if constexpr (Inverse)
        sboxInverse<N>(x[0], x[1], x[2], x[3]);
    else
        sbox<N>(x[0], x[1], x[2], x[3]);
    for (int v = 0; v < 16; ++v) {
        const int expected = Inverse ? v : SBOX_TABLES[N][v];
        for (int bit = 0; bit < 4; ++bit)
            if (((x[bit] >> v) & 1) != static_cast<Word>((expected >> bit) & 1))
                return false;
    }
    return true;
}

template <std::size_t... N>
constexpr bool allCircuitsMatch(std::index_sequence<N...>)
{
    return (... && (circuitMatchesTable<N, false>() && circuitMatchesTable<N, true>()));
}
static_assert(allCircuitsMatch(std::make_index_sequence<8>()), "an S-box circuit does not match its table");

// The linear transformation between rounds and its inverse.
constexpr void linear(Word &x0, Word &x1, Word &x2, Word &x3)
{
    x0 = std::rotl(x0, 13);
    x2 = std::rotl(x2, 3);
    x1 = x1 ^ x0 ^ x2;
    x3 = x3 ^ x2 ^ (x0 << 3);
    x1 = std::rotl(x1, 1);
    x3 = std::rotl(x3, 7);
    x0 = x0 ^ x1 ^ x3;
    x2 = x2 ^ x3 ^ (x1 << 7);
    x0 = std::rotl(x0, 5);
    x2 = std::rotl(x2, 22);
}

constexpr void linearInverse(Word &x0, Word &x1, Word &x2, Word &x3)
{
    x2 = std::rotr(x2, 22);
    x0 = std::rotr(x0, 5);
    x2 = x2 ^ x3 ^ (x1 << 7);
    x0 = x0 ^ x1 ^ x3;
    x3 = std::rotr(x3, 7);
    x1 = std::rotr(x1, 1);
    x3 = x3 ^ x2 ^ (x0 << 3);
    x1 = x1 ^ x0 ^ x2;
    x2 = std::rotr(x2, 3);
    x0 = std::rotr(x0, 13);
}

inline Word loadLittleEndian(const std::uint8_t *Bytes)
{
    return static_cast<Word>(Bytes[0]) | static_cast<Word>(Bytes[1]) << 8 | static_cast<Word>(Bytes[2]) << 16
        | static_cast<Word>(Bytes[3]) << 24;
}

inline void storeLittleEndian(Word Value, std::uint8_t *Bytes)
{
    Bytes[0] = static_cast<std::uint8_t>(Value);
    Bytes[1] = static_cast<std::uint8_t>(Value >> 8);
    Bytes[2] = static_cast<std::uint8_t>(Value >> 16);
    Bytes[3] = static_cast<std::uint8_t>(Value >> 24);
}

inline void addRoundKey(const Word *K, Word &x0, Word &x1, Word &x2, Word &x3)
{
    x0 ^= K[0];
    x1 ^= K[1];
    x2 ^= K[2];
    x3 ^= K[3];
}

template <int R>
inline void encryptRound(const Word *RoundKeys, Word &x0, Word &x1, Word &x2, Word &x3)
{
    addRoundKey(RoundKeys + 4 * R, x0, x1, x2, x3);
    sbox<R % 8>(x0, x1, x2, x3);
    if constexpr (R < 31)
        linear(x0, x1, x2, x3);
    else
        addRoundKey(RoundKeys + 128, x0, x1, x2, x3);
}

template <int R>
inline void decryptRound(const Word *RoundKeys, Word &x0, Word &x1, Word &x2, Word &x3)
{
    if constexpr (R < 31)
        linearInverse(x0, x1, x2, x3);
    sboxInverse<R % 8>(x0, x1, x2, x3);
    addRoundKey(RoundKeys + 4 * R, x0, x1, x2, x3);
}

template <std::size_t... R>
inline void encryptRounds(const Word *RoundKeys, Word &x0, Word &x1, Word &x2, Word &x3, std::index_sequence<R...>)
{
    (encryptRound<static_cast<int>(R)>(RoundKeys, x0, x1, x2, x3), ...);
}

// Rounds 31 down to 0: R counts up, the round is 31 - R.
template <std::size_t... R>
inline void decryptRounds(const Word *RoundKeys, Word &x0, Word &x1, Word &x2, Word &x3, std::index_sequence<R...>)
{
    (decryptRound<31 - static_cast<int>(R)>(RoundKeys, x0, x1, x2, x3), ...);
}

// Round key i is made with S-box (3 - i) mod 8.
template <std::size_t... I>
inline void makeRoundKeys(Word *W, std::index_sequence<I...>)
{
    (sbox<(35 - static_cast<int>(I)) % 8>(W[4 * I], W[4 * I + 1], W[4 * I + 2], W[4 * I + 3]), ...);
}

} // namespace

void Serpent::SetKey(const std::uint8_t Key[32])
{
    // Prekey words w-8 .. w-1: k28..k31 are w-8, k0..k3 are w-1.
    Word prekey[8];
    for (int j = 0; j < 8; ++j)
        prekey[j] = loadLittleEndian(Key + 4 * (7 - j));
    // w[i] = (w[i-8] ^ w[i-5] ^ w[i-3] ^ w[i-1] ^ PHI ^ i) <<< 11, written straight into the round
    // keys; the first eight reach back into the prekey. Each word waits for the one before it,
    // so that one is carried in a variable rather than read back from memory.
    Word *w = RoundKeys;
    Word previous = prekey[7];
    for (int i = 0; i < 8; ++i) {
        const auto back = [&](int Distance) { return i >= Distance ? w[i - Distance] : prekey[8 + i - Distance]; };
        previous = std::rotl(back(8) ^ back(5) ^ back(3) ^ PHI ^ static_cast<Word>(i) ^ previous, 11);
        w[i] = previous;
    }
    for (int i = 8; i < 132; ++i) {
        previous = std::rotl(w[i - 8] ^ w[i - 5] ^ w[i - 3] ^ PHI ^ static_cast<Word>(i) ^ previous, 11);
        w[i] = previous;
    }
    makeRoundKeys(RoundKeys, std::make_index_sequence<33>());
}

void Serpent::EncryptBlock(const std::uint8_t In[16], std::uint8_t Out[16]) const
{
    Word x3 = loadLittleEndian(In);
    Word x2 = loadLittleEndian(In + 4);
    Word x1 = loadLittleEndian(In + 8);
    Word x0 = loadLittleEndian(In + 12);
    encryptRounds(RoundKeys, x0, x1, x2, x3, std::make_index_sequence<32>());
    storeLittleEndian(x3, Out);
    storeLittleEndian(x2, Out + 4);
    storeLittleEndian(x1, Out + 8);
    storeLittleEndian(x0, Out + 12);
}

void Serpent::DecryptBlock(const std::uint8_t In[16], std::uint8_t Out[16]) const
{
    Word x3 = loadLittleEndian(In);
    Word x2 = loadLittleEndian(In + 4);
    Word x1 = loadLittleEndian(In + 8);
    Word x0 = loadLittleEndian(In + 12);
    addRoundKey(RoundKeys + 128, x0, x1, x2, x3);
    decryptRounds(RoundKeys, x0, x1, x2, x3, std::make_index_sequence<32>());
    storeLittleEndian(x3, Out);
    storeLittleEndian(x2, Out + 4);
    storeLittleEndian(x1, Out + 8);
    storeLittleEndian(x0, Out + 12);
}
