/*
 * Sends each page to the opener set by SetOpener when one is held, otherwise to the desktop's
 * default handler for the address.
 */
#include "WebPages.h"

#include <QDesktopServices>

namespace WebPages {

namespace {
std::function<void(const QUrl &)> &Opener()
{
    static std::function<void(const QUrl &)> opener;
    return opener;
}
} // namespace

void Open(const QUrl &Url)
{
    // A copy is called, so an opener that replaces itself while running stays intact.
    if (auto opener = Opener()) {
        opener(Url);
        return;
    }
    QDesktopServices::openUrl(Url);
}

void SetOpener(std::function<void(const QUrl &)> NewOpener)
{
    Opener() = std::move(NewOpener);
}

} // namespace WebPages
