// How the About box starts another program, so that tests can see what would start instead.
#pragma once

#include <QString>

class ProgramStarter
{
public:
    virtual ~ProgramStarter() = default;

    // Starts the program at Path, with no arguments, on its own; false when it cannot be started.
    virtual bool Start(const QString &Path) = 0;
};

// Starts programs detached from this one (QProcess::startDetached), so they outlive it. The new
// program's window comes up however its desktop shows new windows: normal and focused.
class DetachedStarter final : public ProgramStarter
{
public:
    bool Start(const QString &Path) override;
};
