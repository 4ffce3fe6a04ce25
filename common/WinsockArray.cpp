// Creation, destruction and lookup of the server's socket elements, and the forwarding of
// their events as signals.
#include "WinsockArray.h"

#include "SocketReactor.h"

WinsockArray::WinsockArray(QObject *Parent) : QObject(Parent)
{
    // Element 0 is made here and Destroy refuses index 0, so m_elements is never empty and UBound
    // is never below 0.
    m_elements.push_back(std::make_unique<Winsock>(static_cast<WinsockEvents *>(this), 0));
}

WinsockArray::~WinsockArray()
{
    for (auto &element : m_elements)
        SocketReactor::Retire(std::move(element));
}

bool WinsockArray::Create(int Index)
{
    if (Index < 1 || Index > MAX_INDEX)
        return false;
    if (size_t(Index) < m_elements.size() && m_elements[Index])
        return false;
    // Growing leaves the slots between the old end and Index empty. With UBound 2, Create(5) gives
    // size 6, with slots 3 and 4 null.
    if (size_t(Index) >= m_elements.size())
        m_elements.resize(size_t(Index) + 1);
    m_elements[Index] = std::make_unique<Winsock>(static_cast<WinsockEvents *>(this), Index);
    return true;
}

void WinsockArray::Destroy(int Index)
{
    if (Index < 1 || size_t(Index) >= m_elements.size() || !m_elements[Index])
        return;
    std::unique_ptr<Winsock> element = std::move(m_elements[Index]);
    // Trailing empty slots are trimmed so that UBound is the highest existing index. With slots 0,
    // 1 and 5 filled, Destroy(5) shrinks the size from 6 to 2. The size guard keeps slot 0.
    while (m_elements.size() > 1 && !m_elements.back())
        m_elements.pop_back();
    // The element is retired only after it has left the vector, so Element(Index) already returns
    // null by then.
    SocketReactor::Retire(std::move(element));
}

Winsock *WinsockArray::Element(int Index) const
{
    // A negative or too-high index gives null, and so does an empty slot in the middle.
    if (Index < 0 || size_t(Index) >= m_elements.size())
        return nullptr;
    return m_elements[Index].get();
}

void WinsockArray::OnConnectionRequest(int Index, qintptr RequestID)
{
    emit ConnectionRequest(Index, RequestID, QPrivateSignal());
}

void WinsockArray::OnDataArrival(int Index, qint64 BytesTotal)
{
    emit DataArrival(Index, BytesTotal, QPrivateSignal());
}

void WinsockArray::OnClose(int Index)
{
    emit Close(Index, QPrivateSignal());
}

void WinsockArray::OnConnect(int Index)
{
    emit Connect(Index, QPrivateSignal());
}

void WinsockArray::OnError(int Index, int Number, const QString &Description)
{
    emit Error(Index, Number, Description, QPrivateSignal());
}
