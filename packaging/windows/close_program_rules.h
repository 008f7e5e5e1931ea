#pragma once

#include <optional>

// Which running processes the closer counts as the program it must close. Pure, so the cases that
// Wine cannot show (a copy running elevated, one of another user) are tested as a table.
namespace quorvane::closer {

// What the closer could learn about one process whose image has the program's file name.
struct ProcessFacts {
    // The process could be opened to read its image path and to wait for it.
    bool opened = false;
    // Whether its image is the very file of the program (same volume and file index), when both
    // files could be read that way; a folder reached through a junction or another drive letter
    // is still the same file.
    std::optional<bool> sameFile;
    // Whether its image path spells the program's path (the fallback when identity is unknown).
    bool samePathText = false;
    // Whether it runs in this log-on session; unknown when even that could not be asked.
    std::optional<bool> sameSession;
};

enum class Verdict {
    // Another program, or this program's copy in another folder or of another user.
    NotThisProgram,
    // This program: asked to end and waited for.
    ThisProgram,
    // Possibly this program, but closed to us (an elevated copy, a protected process): it counts
    // as running, since replacing files under it is what must not happen.
    CannotTell,
};

inline Verdict JudgeProcess(const ProcessFacts& facts) {
    if (facts.opened) {
        if (facts.sameFile.has_value()) {
            return *facts.sameFile ? Verdict::ThisProgram : Verdict::NotThisProgram;
        }
        return facts.samePathText ? Verdict::ThisProgram : Verdict::NotThisProgram;
    }
    // Another user's session runs its own copies from its own folders.
    if (facts.sameSession == false) {
        return Verdict::NotThisProgram;
    }
    return Verdict::CannotTell;
}

}  // namespace quorvane::closer
