// What the fuzz targets share: a failed invariant aborts with its reason (libFuzzer then keeps
// the input), a reader that takes structure out of the fuzzer's bytes, and the Qt application
// with an event dispatcher that costs next to nothing per pass.
#pragma once

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QByteArray>
#include <QHash>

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

// ASan's defaults keep 256 MB of freed memory out of use and hand free pages back to the system
// every few seconds; with the many small allocations of a run that made most of its cost page
// faults. A use after free is still caught while the block is among the last 32 MB freed, far
// more than one run frees. ASAN_OPTIONS in the environment still wins.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=32:allocator_release_to_os_interval_ms=-1";
}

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

// The product lets events run at every yield (PumpEvents: after each cipher block, after each
// broadcast), and a full pass of the platform's dispatcher (a poll of every descriptor) is most
// of what a run would cost. Here no socket exists and no window is shown, so a pass only has
// posted events to deliver; the arrivals that a socket would bring at a yield are the targets'
// own pump hook. Timers are kept but never fire: no time passes inside a run.
class FuzzEventDispatcher final : public QAbstractEventDispatcher
{
public:
    bool processEvents(QEventLoop::ProcessEventsFlags) override
    {
        QCoreApplication::sendPostedEvents();
        return false;
    }
    void registerSocketNotifier(QSocketNotifier *) override {}
    void unregisterSocketNotifier(QSocketNotifier *) override {}
    void registerTimer(int TimerId, qint64 Interval, Qt::TimerType Type, QObject *Object) override
    {
        m_timers.insert(TimerId, {Object, int(Interval), Type});
    }
    bool unregisterTimer(int TimerId) override { return m_timers.remove(TimerId); }
    bool unregisterTimers(QObject *Object) override
    {
        return m_timers.removeIf([Object](const auto &Entry) {
                   return Entry.value().Object == Object;
               }) > 0;
    }
    QList<TimerInfo> registeredTimers(QObject *Object) const override
    {
        QList<TimerInfo> timers;
        for (auto it = m_timers.cbegin(); it != m_timers.cend(); ++it)
            if (it->Object == Object)
                timers << TimerInfo(it.key(), it->Interval, it->Type);
        return timers;
    }
    int remainingTime(int TimerId) override
    {
        return m_timers.contains(TimerId) ? m_timers.value(TimerId).Interval : -1;
    }
    void wakeUp() override {}
    void interrupt() override {}

private:
    struct Timer {
        QObject *Object = nullptr;
        int Interval = 0;
        Qt::TimerType Type = Qt::CoarseTimer;
    };
    QHash<int, Timer> m_timers;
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
    QCoreApplication::setEventDispatcher(new FuzzEventDispatcher);
    app = new QApplication(argc, argv);
}
