// The receiver of a Winsock element's events: its owner (the server's socket array or the
// client's single socket), told which element fired by its index.
#pragma once

#include <QString>
#include <QtGlobal>

// Events are raised only from the program's event loop, never from inside a Winsock member
// call; a handler may do anything to any element, the firing one included (close it, accept on
// it, destroy it, or let pending events run).
class WinsockEvents
{
public:
    virtual ~WinsockEvents() = default;

    // A client asks to connect on a listening element; Accept(RequestID) on a closed element
    // takes the connection, and a request that no element accepted is closed after the handler.
    virtual void OnConnectionRequest(int Index, qintptr RequestID) = 0;
    // Bytes have arrived; BytesTotal is the count now waiting for GetData.
    virtual void OnDataArrival(int Index, qint64 BytesTotal) = 0;
    // The peer closed the connection or it was shut down for a full output queue (State 8).
    virtual void OnClose(int Index) = 0;
    // A Connect has succeeded (State 7).
    virtual void OnConnect(int Index) = 0;
    // A Connect failed or the connection broke (State 9).
    virtual void OnError(int Index, int Number, const QString &Description) = 0;
};
