// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// zvavi: inspector and demo host. It drives the library through its exported
// interface exactly as a player would: the C functions of zvavi.h, and the
// exported ZVaviCore class only for facts the C functions do not report (the
// main header, the "idx1" entry count, the OpenDML readers). Each command
// lives in its own file; common.h holds what they share.
#include <CLI/CLI.hpp>
#include <vector>

#include "common.h"

using namespace zvtool;

int main(int argc, char** argv) {
    CLI::App app{"zvavi: inspect AVI files with libzvavi, as a player host would"};
    app.require_subcommand(1);
    const std::vector<Command> commands = {
        addInfoCommand(app), addDemuxCommand(app), addSeekCommand(app), addIframesCommand(app), addIndexCommand(app),
        addCheckCommand(app), addRepairCommand(app), addMapCommand(app),
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int rc = app.exit(e);
        return rc == 0 ? kExitOk : kExitUsage;
    }
    for (const Command& c : commands) {
        if (c.app->parsed()) return c.run();
    }
    return kExitUsage;
}
