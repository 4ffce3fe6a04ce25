// What the fuzz targets share: a failed invariant aborts with its reason (libFuzzer then keeps
// the input), a reader that takes structure out of the fuzzer's bytes, and the Qt application.
#pragma once

#include <QApplication>
#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                              \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            std::fprintf(stderr, "invariant failed: %s (%s:%d)\n", #condition, __FILE__,   \
                         __LINE__);                                                        \
            std::abort();                                                                  \
        }                                                                                  \
    } while (false)

// Takes bytes off the front of the input; past its end every read gives zeros.
class FuzzInput
{
public:
    FuzzInput(const std::uint8_t *Data, std::size_t Size) : m_data(Data), m_size(Size) {}
    bool AtEnd() const { return m_pos >= m_size; }
    std::uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    QByteArray Bytes(std::size_t Count)
    {
        const std::size_t n = std::min(Count, m_size - std::min(m_pos, m_size));
        QByteArray out(reinterpret_cast<const char *>(m_data + m_pos), qsizetype(n));
        m_pos += n;
        return out;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// One application for the whole run, offscreen, made on first use. It is never destroyed: the
// fuzzer ends the process with exit(), after which Qt's own statics may already be gone.
inline void EnsureApplication()
{
    static QApplication *app = nullptr;
    if (app)
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
}
