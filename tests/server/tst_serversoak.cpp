// A long random run of nested events against a live room: at random yields of the cipher and the
// broadcast, a seeded generator makes a member send, a connection close, a new one arrive on a
// freed slot, the operator send, boot somebody, or start over with Reconnect.
#include "RoomFixture.h"

#include "ChatPacket.h"
#include "PumpEvents.h"
#include "ServerCipher.h"
#include "clsSerpent.h"

#include <QLineEdit>
#include <QSet>

#include <map>
#include <random>
#include <utility>

using namespace ModServer;

namespace {

constexpr int WAIT_MS = 15000;

struct Member {
    std::unique_ptr<RawPeer> Peer;
    QByteArray Nickname;
    int Sent = 0;          // messages begun, numbered from 1
    QByteArray Unsent;     // the rest of a message written in two pieces
    bool Encrypting = false; // its next message is being made; another would overtake it
    bool Open = true;      // neither closed by the test nor booted
};

struct Sent {
    QByteArray Nickname;
    int Number;
};

// One room and its members, driven at random.
class Soak {
public:
    Soak(quint32 Seed, int Budget, bool MayReconnect)
        : m_random(Seed), m_budget(Budget), m_mayReconnect(MayReconnect)
    {
        m_room.Console->txtPassword->setText("pw");
        SetPumpHook([this] { AtYield(); });
        // A pace fast enough for the test's time, yet tight enough that connections are held
        // and taken up again among the nested events.
        ModServer::Pacing = PacingRule{2, 0, 20};
    }
    ~Soak()
    {
        SetPumpHook({});
        ModServer::Pacing = PacingRule{};
    }

    Room &TheRoom() { return m_room; }
    bool Ended() const { return !m_room.Console; }
    int EventsRun() const { return m_eventsRun; }

    // The observer: joined first, never closed or booted, reads everything.
    bool Start()
    {
        if (!m_room.Console)
            return false;
        m_quiet = true;
        auto observer = m_room.Join("observer");
        m_quiet = false;
        if (!observer)
            return false;
        m_members.push_back(std::make_unique<Member>());
        m_members.back()->Peer = std::move(observer);
        m_members.back()->Nickname = "observer";
        for (int i = 0; i < 4; ++i)
            NewConnection();
        return true;
    }

    // One step of the outer driver: an open member sends.
    void Step()
    {
        if (Ended())
            return;
        if (const int m = RandomOpenMember(true); m >= 0)
            SendNext(m);
    }

    // Waits until the room has taken everything that was sent, with no more random events.
    bool Settle()
    {
        m_budget = 0;
        m_quiet = true;
        for (std::size_t m = 0; m < m_members.size(); ++m)
            if (m_members[m]->Open && !m_members[m]->Unsent.isEmpty())
                SendNext(int(m));
        return QTest::qWaitFor([this] { return Settled(); }, WAIT_MS);
    }

    // Everything the observer saw, checked against what was sent.
    void Verify()
    {
        std::map<QByteArray, QList<int>> relayed;
        QList<QByteArray> operatorTexts;
        for (const QByteArray &packet : m_members.front()->Peer->Packets()) {
            if (!packet.startsWith(CMD_MSG))
                continue;
            const QByteArray bytes = packet + PACKET_END;
            if (const auto it = m_packets.find(bytes); it != m_packets.end()) {
                relayed[it->second.Nickname] << it->second.Number;
                continue;
            }
            // Not a member's packet as sent: it must be the operator's own.
            const std::optional<ChatFields> chat = ReadChatPacket(packet);
            QVERIFY2(chat && chat->Nickname == "Server" && chat->CipherText,
                     "a relayed packet differs from every packet sent");
            QByteArray text = Cipher().DecryptString(*chat->CipherText, "pw", false);
            while (text.endsWith('\0'))
                text.chop(1);
            operatorTexts << text;
        }
        for (const auto &member : m_members) {
            const QList<int> numbers = relayed[member->Nickname];
            // In order, each once, from the first on; a connection that is still open has had
            // every message relayed, a closed one those that came before its end.
            for (qsizetype i = 0; i < numbers.size(); ++i)
                QCOMPARE(numbers.at(i), int(i) + 1);
            if (member->Open && !Ended())
                QCOMPARE(int(numbers.size()), member->Sent);
            else
                QVERIFY(numbers.size() <= member->Sent);
        }
        // Every message of the operator went out once, unless the console closed under it.
        QCOMPARE(QSet<QByteArray>(operatorTexts.begin(), operatorTexts.end()).size(),
                 operatorTexts.size());
        if (!Ended())
            QCOMPARE(int(operatorTexts.size()), m_operatorSent);

        if (Ended()) {
            QCOMPARE(SessionUpperBound(), 0);
            return;
        }
        // The user list and the records hold exactly the open members.
        QStringList expected{"Server"};
        QSet<QByteArray> live;
        for (const auto &member : m_members) {
            if (member->Open) {
                expected << QString::fromLatin1(member->Nickname);
                live << member->Nickname;
            }
        }
        QStringList users = m_room.Users();
        users.sort();
        expected.sort();
        QCOMPARE(users, expected);
        QCOMPARE(LiveNicknames(), live);
    }

private:
    void AtYield()
    {
        if (m_quiet || m_budget <= 0 || Ended())
            return;
        if (m_random() % 3 != 0)
            return;
        --m_budget;
        ++m_eventsRun;
        const unsigned pick = m_random() % 100;
        if (pick < 40) {
            if (const int m = RandomOpenMember(true); m >= 0)
                SendNext(m);
        } else if (pick < 52) {
            if (const int m = RandomOpenMember(false); m >= 0)
                CloseMember(m);
        } else if (pick < 67) {
            NewConnection();
        } else if (pick < 82) {
            OperatorSend();
        } else if (pick < 92) {
            if (const int m = RandomOpenMember(false); m >= 0)
                Boot(m);
        } else if (pick < 93 && m_mayReconnect && m_eventsRun > 100) {
            m_room.Console->mnuReconnect_Click();
        }
    }

    int RandomOpenMember(bool WithObserver)
    {
        QList<int> open;
        for (std::size_t m = WithObserver ? 0 : 1; m < m_members.size(); ++m)
            if (m_members[m]->Open)
                open << int(m);
        return open.isEmpty() ? -1 : open.at(int(m_random() % open.size()));
    }

    // The member's next message, whole or in two pieces; or the rest of one begun before.
    void SendNext(int M)
    {
        Member &member = *m_members[std::size_t(M)];
        if (member.Encrypting)
            return;
        if (!member.Unsent.isEmpty()) {
            const QByteArray rest = std::exchange(member.Unsent, {});
            member.Peer->Send(rest);
            return;
        }
        const int number = ++member.Sent;
        const QByteArray text = member.Nickname + '#' + QByteArray::number(number);
        // The test's own cipher yields too, and random events run there as well.
        member.Encrypting = true;
        const QByteArray cipherText =
            Cipher().EncryptString(text.leftJustified(70, '.'), "pw", false);
        m_members[std::size_t(M)]->Encrypting = false;
        const QByteArray packet = BuildChatPacket(member.Nickname, cipherText, true);
        m_packets[packet] = {member.Nickname, number};
        // The member may have been closed while the text was being encrypted.
        Member &again = *m_members[std::size_t(M)];
        if (!again.Open)
            return;
        if (m_random() % 4 == 0) {
            const qsizetype cut = 1 + qsizetype(m_random() % quint32(packet.size() - 1));
            again.Peer->Send(packet.left(cut));
            again.Unsent = packet.mid(cut);
        } else {
            again.Peer->Send(packet);
        }
    }

    void CloseMember(int M)
    {
        Member &member = *m_members[std::size_t(M)];
        member.Open = false;
        if (m_random() % 2)
            member.Peer->Socket.abort();
        else
            member.Peer->Socket.disconnectFromHost();
    }

    // A new member, which joins as soon as it is connected; a slot freed by a close is reused.
    void NewConnection()
    {
        auto member = std::make_unique<Member>();
        member->Nickname = "m" + QByteArray::number(++m_lastMember);
        member->Peer = std::make_unique<RawPeer>();
        member->Peer->Socket.connectToHost(QStringLiteral("127.0.0.1"), m_room.Port);
        member->Peer->Socket.write(BuildPacket(CMD_CON, {member->Nickname}));
        m_members.push_back(std::move(member));
    }

    void OperatorSend()
    {
        m_room.Console->txtMsg->setText("op#" + QString::number(++m_operatorSent));
        m_room.Console->cmdSend_Click();
    }

    void Boot(int M)
    {
        Member &member = *m_members[std::size_t(M)];
        const QList<QListWidgetItem *> items =
            m_room.Console->lstUsers->findItems(QString::fromLatin1(member.Nickname),
                                                Qt::MatchExactly);
        if (items.isEmpty())
            return; // not joined yet
        member.Open = false;
        m_room.Console->lstUsers->clearSelection();
        items.front()->setSelected(true);
        m_room.Console->mnuBoot_Click();
    }

    static QSet<QByteArray> LiveNicknames()
    {
        QSet<QByteArray> live;
        for (int i = 1; i <= SessionUpperBound(); ++i)
            if (const ClientSession *s = LiveSession(i))
                live << s->Nickname;
        return live;
    }

    bool Settled()
    {
        if (Ended())
            return true;
        QMap<QByteArray, int> relayed;
        int operatorRelayed = 0;
        for (const QByteArray &packet : m_members.front()->Peer->Packets()) {
            if (!packet.startsWith(CMD_MSG))
                continue;
            if (const auto it = m_packets.find(packet + PACKET_END); it != m_packets.end())
                ++relayed[it->second.Nickname];
            else
                ++operatorRelayed;
        }
        QSet<QByteArray> open;
        for (const auto &member : m_members) {
            if (!member->Open)
                continue;
            open << member->Nickname;
            if (relayed.value(member->Nickname) != member->Sent)
                return false;
        }
        return operatorRelayed == m_operatorSent && LiveNicknames() == open &&
               m_room.Users().size() == open.size() + 1;
    }

    Room m_room;
    std::mt19937 m_random;
    int m_budget;
    bool m_mayReconnect;
    bool m_quiet = false;
    int m_eventsRun = 0;
    int m_lastMember = 0;
    int m_operatorSent = 0;
    std::vector<std::unique_ptr<Member>> m_members;
    std::map<QByteArray, Sent> m_packets; // every packet a member sent, whole
};

} // namespace

class TestServerSoak : public QObject {
    Q_OBJECT
private slots:
    void randomNestedEvents_data();
    void randomNestedEvents();
};

void TestServerSoak::randomNestedEvents_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("budget");
    QTest::addColumn<bool>("mayReconnect");
    QTest::newRow("room stays") << 20261216u << 250 << 300 << false;
    QTest::newRow("other seed") << 7u << 250 << 300 << false;
    QTest::newRow("may start over") << 424242u << 150 << 200 << true;
}

void TestServerSoak::randomNestedEvents()
{
    QFETCH(quint32, seed);
    QFETCH(int, steps);
    QFETCH(int, budget);
    QFETCH(bool, mayReconnect);

    Soak soak(seed, budget, mayReconnect);
    QVERIFY(soak.Start());
    for (int i = 0; i < steps && !soak.Ended(); ++i) {
        soak.Step();
        // Now and then the room is let to catch up, so that messages do not pile up unread.
        if (i % 25 == 24)
            QTest::qWait(0);
    }
    QVERIFY(soak.Settle());
    soak.Verify();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(soak.EventsRun() > 0);
    qInfo("%d nested events", soak.EventsRun());
    if (soak.Ended()) {
        for (QWidget *w : QApplication::topLevelWidgets())
            w->deleteLater();
    }
}

QTEST_MAIN(TestServerSoak)
#include "tst_serversoak.moc"
