// What both programs' command lines share: the parse that may end the program before any window
// opens (--help, an unknown option, a stray argument), and how that end is printed.
#pragma once

#include <QString>
#include <QStringList>

class QCommandLineOption;
class QCommandLineParser;

struct CommandLineEnding {
    // Set when the program is to end before any window opens: --help, or arguments that do not
    // parse. Output goes to stdout with ExitCode 0, to stderr otherwise.
    bool EndNow = false;
    int ExitCode = 0;
    QString Output;
};

// Parses Arguments (the program's name first) with Parser, whose options and the help option
// Help are added already. False, with Ending filled in, when the program is to end now.
bool ParseOrEnd(QCommandLineParser &Parser, const QCommandLineOption &Help,
                const QStringList &Arguments, CommandLineEnding &Ending);

// main(): prints Output where it belongs and returns the exit code.
int EndWithCommandLine(const CommandLineEnding &Ending);
