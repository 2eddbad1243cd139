// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// zvavi: inspector and demo host. It drives the library through its exported
// C interface exactly as a player would, and reads what it reports of a file
// (its structure, chunks and index entries) through the same interface
// (zvavi_describe.h, zvavi_chunks.h): it decodes no file bytes itself. Each
// command lives in its own file; common.h holds what they share.
#include <stdio.h>
#include <string.h>

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "common.h"
#include "escape.h"

using namespace zvtool;

namespace {

std::string commandList(const std::vector<Command>& commands) {
    std::string names;
    for (const Command& c : commands) names += (names.empty() ? "" : ", ") + c.app->get_name();
    return names;
}

const Command* findCommand(const std::vector<Command>& commands, const std::string& name) {
    for (const Command& c : commands) {
        if (c.app->get_name() == name) return &c;
    }
    return nullptr;
}

int unknownCommand(const std::vector<Command>& commands, const std::string& name) {
    fprintf(stderr, "zvavi: unknown command \"%s\"; the commands: %s\n(zvavi help COMMAND tells more of one)\n",
            terminalText(name).c_str(), commandList(commands).c_str());
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"zvavi: inspect AVI files with libzvavi, as a player host would", "zvavi"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("zvavi ") + ZV_VERSION);
    app.footer("zvavi help COMMAND (or zvavi COMMAND --help) tells more of one; docs/TOOL.md has them all.");
    const std::vector<Command> commands = {
        addInfoCommand(app), addDemuxCommand(app), addSeekCommand(app), addIframesCommand(app), addIndexCommand(app),
        addCheckCommand(app), addRepairCommand(app), addMapCommand(app),
    };
    // "zvavi help [COMMAND]", no command, and a word that names none are
    // answered here: the parser would only say that a command is required.
    if (argc < 2) {
        fprintf(stderr, "%s", app.help().c_str());
        return kExitUsage;
    }
    const std::string first = argv[1];
    if (first == "help") {
        if (argc == 2) {
            printf("%s", app.help().c_str());
            return kExitOk;
        }
        const Command* c = findCommand(commands, argv[2]);
        if (c == nullptr) return unknownCommand(commands, argv[2]);
        printf("%s", c->app->help("zvavi").c_str());
        return argc == 3 ? kExitOk : kExitUsage;
    }
    if (first[0] != '-' && findCommand(commands, first) == nullptr) return unknownCommand(commands, first);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e) == 0 ? kExitOk : kExitUsage;  // --help, --version
        // The parser's message quotes the arguments, file names among them.
        fprintf(stderr, "zvavi: %s\n(zvavi help COMMAND tells how to use one)\n", terminalText(e.what()).c_str());
        return kExitUsage;
    }
    for (const Command& c : commands) {
        if (c.app->parsed()) return c.run();
    }
    return kExitUsage;
}
