// How wire bytes become text on screen. Users type UTF-8; what arrives is decoded as UTF-8, and a
// byte that does not belong to a valid UTF-8 sequence is read as Latin-1, so any byte shows as
// something and nothing is lost.
#pragma once

#include <QByteArray>
#include <QString>

// Nicknames, notices and other wire text: decoded as above, nothing else changed.
QString DecodeWireText(const QByteArray &Bytes);

// Decrypted chat text for the transcript: the code-0 fill of the cipher's last block is dropped,
// then the rest is decoded, and every control character (and every character that would start a
// new line in the transcript) becomes U+FFFD, so a message under a wrong password gives one
// unreadable line and never a broken transcript.
QString DisplayChatText(const QByteArray &Decrypted);

// Wire text for what the user typed.
inline QByteArray EncodeUserText(const QString &Text)
{
    return Text.toUtf8();
}
