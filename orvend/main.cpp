// `orvend`: the exporter off the modelling host.
#include <iostream>

#include "command_line.h"
#include "commands.h"
#include "heap_settings.h"

int main(int argc, char** argv) {
    using namespace orvend;
    KeepFreedMemory();
    platform::posix::RemoveTemporariesOnSignals();
    CommandLine line;
    std::string error;
    if (!ParseCommandLine(argc, argv, line, error)) {
        std::cerr << "orvend: " << error << "\n";
        std::cerr << "Try 'orvend --help'." << std::endl;
        return kExitUsage;
    }
    // Help and version are answered before the command table is searched. Both pass their exit
    // code through CheckedStandardOutput, so the result of writing to standard output can decide
    // what the process returns.
    if (line.command == Command::Help) {
        std::cout << HelpText(line.helpFor);
        return CheckedStandardOutput(kExitWritten);
    }
    if (line.command == Command::Version) {
        std::cout << "orvend " << ORVEND_VERSION << '\n';
        return CheckedStandardOutput(kExitWritten);
    }
    // A null entry means no subcommand to run; the general help then goes to standard error with
    // the usage exit code.
    if (const CommandEntry* command = FindCommand(line.command)) {
        return command->run(line);
    }
    std::cerr << HelpText(Command::None);
    return kExitUsage;
}
