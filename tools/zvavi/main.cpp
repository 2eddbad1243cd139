// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The libzvavi developers
//
// zvavi: inspector and demo host. It drives the library through its exported
// C interface exactly as a player would, and reads what it reports of a file
// (its structure, chunks and index entries) through the same interface
// (zvavi_describe.h, zvavi_chunks.h): it decodes no file bytes itself. Each
// command lives in its own file; common.h holds what they share.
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
