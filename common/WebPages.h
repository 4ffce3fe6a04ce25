// The web pages the programs open in the user's browser. The addresses are settings of this
// build: change them here.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace WebPages {

inline constexpr char SITE[] = "https://rudurov.example";
inline const QUrl HELP_PAGE = QUrl(QString::fromLatin1(SITE) + QStringLiteral("/Rudurov/help/"));
inline const QUrl DONATE_PAGE = QUrl(QString::fromLatin1(SITE) + QStringLiteral("/donate"));
inline const QUrl IP_LOOKUP_PAGE = QUrl(QString::fromLatin1(SITE) + QStringLiteral("/my-ip"));
inline const QUrl HOME_PAGE = QUrl(QString::fromLatin1(SITE) + QStringLiteral("/"));
inline constexpr char MAKER_NOTICE[] = "Rudurov is made by the Rudurov developers. Visit the home page.";

// Opens the address in the user's browser; a failure goes unnoticed.
void Open(const QUrl &Url);

// Tests only: pages go to `Opener` instead of the browser. Empty restores the browser.
void SetOpener(std::function<void(const QUrl &)> Opener);

} // namespace WebPages
