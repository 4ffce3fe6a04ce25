// The server's socket array: element 0, the listener, exists from the start; elements 1 to
// MAX_INDEX are created and destroyed at run time, each carrying one client.
#pragma once

#include "Winsock.h"
#include "WinsockEvents.h"

#include <QObject>

#include <memory>
#include <vector>

// Every element raises its events as this array's signals, with its index first. Connect them
// directly (the default on one thread): a handler runs inside the event.
//
// An element that does not exist costs one pointer, and a closed element no descriptor, so an
// array of every possible index stays cheap.
class WinsockArray : public QObject, private WinsockEvents
{
    Q_OBJECT
public:
    // Socket indexes are 16-bit signed numbers, and the highest ever created is 32766.
    static constexpr int MAX_INDEX = 32766;

    explicit WinsockArray(QObject *Parent = nullptr);
    // Closes every element; elements in the middle of their own event are deleted after it.
    ~WinsockArray() override;

    // Creates element Index, closed. Fails if it exists or Index is outside 1..MAX_INDEX.
    bool Create(int Index);
    // Closes element Index and destroys it (once no event of it is running); harmless when it
    // does not exist. Element 0 stays.
    void Destroy(int Index);
    // The highest existing index, 0 with only the listener.
    int UBound() const { return int(m_elements.size()) - 1; }
    // The element at Index, nullptr when absent. Look it up again after anything that can let
    // events run: it may have been destroyed meanwhile.
    Winsock *Element(int Index) const;
    Winsock *operator[](int Index) const { return Element(Index); }

    // Private signals: only the elements raise them, so that a call meant for an element (such
    // as Close) cannot emit one by mistake.
signals:
    void ConnectionRequest(int Index, qintptr RequestID, QPrivateSignal);
    void DataArrival(int Index, qint64 BytesTotal, QPrivateSignal);
    void Close(int Index, QPrivateSignal);
    void Connect(int Index, QPrivateSignal);
    void Error(int Index, int Number, const QString &Description, QPrivateSignal);

private:
    void OnConnectionRequest(int Index, qintptr RequestID) override;
    void OnDataArrival(int Index, qint64 BytesTotal) override;
    void OnClose(int Index) override;
    void OnConnect(int Index) override;
    void OnError(int Index, int Number, const QString &Description) override;

    std::vector<std::unique_ptr<Winsock>> m_elements; // no trailing empty slots
};
