/*
 * Checks in order for a parse error, a stray positional argument, then --help; the first that
 * applies fills in Ending, and EndWithCommandLine prints it.
 */
#include "CommandLineEnding.h"

#include <QCommandLineParser>

#include <cstdio>

bool ParseOrEnd(QCommandLineParser &Parser, const QCommandLineOption &Help,
                const QStringList &Arguments, CommandLineEnding &Ending)
{
    if (!Parser.parse(Arguments)) {
        Ending.EndNow = true;
        // Errors exit with 2; --help leaves ExitCode at 0.
        Ending.ExitCode = 2;
        Ending.Output = Parser.errorText() + QLatin1Char('\n');
        return false;
    }
    if (!Parser.positionalArguments().isEmpty()) {
        Ending.EndNow = true;
        Ending.ExitCode = 2;
        Ending.Output = QStringLiteral("Unexpected argument: %1\n")
                            .arg(Parser.positionalArguments().constFirst());
        return false;
    }
    if (Parser.isSet(Help)) {
        Ending.EndNow = true;
        Ending.Output = Parser.helpText();
        return false;
    }
    return true;
}

int EndWithCommandLine(const CommandLineEnding &Ending)
{
    // Output goes to stdout only for exit code 0.
    std::fputs(Ending.Output.toLocal8Bit().constData(), Ending.ExitCode == 0 ? stdout : stderr);
    return Ending.ExitCode;
}
