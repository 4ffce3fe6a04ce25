// The client's receive path over a real chat window, offscreen: what arrives is cut and dispatched
// by frmChat::ReceiveData. Checks: the buffer keeps exactly the unfinished tail; the user list ends
// as the packets say it should (LST replaces it, ENT adds, LEA and other words beginning ENT or LEA
// remove the first entry equal without regard to case in the list's own sorted order, a BOT for
// this client empties it); a BOT or WAR for somebody else, and every command the client does not
// take, leave the window as it was.
#include "FuzzSupport.h"

#include "ModClient.h"
#include "ModProtocol.h"
#include "Protocol.h"
#include "WireText.h"
#include "frmChat.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

namespace {

frmChat *Window;
// Edits of the transcript since the last look: cheaper than comparing its whole text after every
// arrival, and it also sees an edit that leaves the same text.
int TranscriptEdits = 0;

void SetUp()
{
    EnsureApplication();
    ModClient::MyNickname = QStringLiteral("me");
    ModClient::Init();
    Window = new frmChat;
    Window->txtPassword->setText(QStringLiteral("pw"));
    QObject::connect(Window->rtbChat->document(), &QTextDocument::contentsChange,
                     [](int, int, int) { ++TranscriptEdits; });
}

QStringList ListEntries()
{
    QStringList entries;
    for (int i = 0; i < Window->lstUsers->count(); ++i)
        entries << Window->lstUsers->item(i)->text();
    return entries;
}

// One packet's change to the user list as the packets describe it.
void Update(QStringList &List, const QByteArray &Packet)
{
    using ModProtocol::PacketKind;
    const QList<QByteArray> pieces = SplitPacket(Packet);
    switch (ModProtocol::KindOf(Packet)) {
    case PacketKind::UserList:
        if (pieces.size() > 1)
            List = ModProtocol::UserListEntries(pieces.at(1));
        break;
    case PacketKind::Presence:
        if (pieces.size() > 1) {
            const QString name = DecodeWireText(pieces.at(1));
            if (pieces.at(0) == CMD_ENT) {
                List << name;
            } else {
                for (qsizetype i = 0; i < List.size(); ++i) {
                    if (List.at(i).toLower() == name.toLower()) {
                        List.removeAt(i);
                        break;
                    }
                }
            }
        }
        break;
    case PacketKind::Boot:
        if (pieces.size() > 1 && pieces.at(1) == "me")
            List.clear();
        break;
    default:
        break;
    }
}

// The list kept in the window's order: it sorts its entries (plain comparison, capitals first), and
// a leave takes the first entry equal without regard to case in that order, which decides which
// one goes when two names differ only in case.
void Apply(QStringList &List, const QByteArray &Packet)
{
    Update(List, Packet);
    std::sort(List.begin(), List.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    static const bool ready = (SetUp(), true);
    (void)ready;
    static int runs = 0;
    if (++runs % 256 == 0)
        Window->rtbChat->clear(); // keeps the transcript, and so each run's cost, small
    Window->ReceiveBuffer.Reset();
    Window->lstUsers->clear();

    QStringList expectedList;
    QByteArray stream;
    FuzzInput input(Data, Size);
    while (!input.AtEnd()) {
        // Arrivals of any length, so that packets are split everywhere.
        const QByteArray piece = input.Bytes(1 + input.Byte() % 64);
        stream += piece;

        QByteArray before = Window->ReceiveBuffer.Buffer;
        const QList<QByteArray> packets = CutPackets(before, piece);
        bool touches = false;
        for (const QByteArray &packet : packets) {
            Apply(expectedList, packet);
            const auto kind = ModProtocol::KindOf(packet);
            const bool forMe = ModProtocol::NamesMe(packet);
            touches = touches || (kind != ModProtocol::PacketKind::Dropped &&
                                  !((kind == ModProtocol::PacketKind::Boot ||
                                     kind == ModProtocol::PacketKind::Warning) &&
                                    !forMe));
        }

        TranscriptEdits = 0;
        Window->ReceiveData(piece);

        FUZZ_CHECK(Window->ReceiveBuffer.Buffer == before);
        FUZZ_CHECK(Window->ReceiveBuffer.Pending.isEmpty() && !Window->ReceiveBuffer.Dispatching);
        if (!touches)
            FUZZ_CHECK(TranscriptEdits == 0);
        QStringList actual = ListEntries();
        QStringList expected = expectedList;
        std::sort(actual.begin(), actual.end());
        std::sort(expected.begin(), expected.end());
        FUZZ_CHECK(actual == expected);
    }
    return 0;
}
