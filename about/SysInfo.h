// Finding the system information tool from what the registry records, and starting it. Plain
// functions over a Registry and a ProgramStarter, so they run without a window.
#pragma once

#include <QString>

class Registry;
class ProgramStarter;

namespace SysInfo
{

// Room for one value read from the registry; a longer value counts as missing.
inline constexpr int VALUE_BUFFER_SIZE = 1024;

// Reads the value SubKeyRef of the key KeyName below KeyRoot into KeyVal, as text: text values
// as they are, less a closing NUL; 32-bit numbers in decimal digits; other types leave KeyVal as
// it was. A missing key or value sets KeyVal to "" and returns false.
bool GetKeyValue(Registry &Reg, quint32 KeyRoot, const QString &KeyName, const QString &SubKeyRef,
                 QString &KeyVal);

// Starts the tool the registry names by its full path or, failing that, SYSINFO_FILE in the
// folder it names, when that file exists. False when neither is recorded or the start failed.
bool StartSysInfo(Registry &Reg, ProgramStarter &Starter);

} // namespace SysInfo
