#pragma once

#include <QString>

// Where a downloaded installer waits between its check and its start.
namespace quorvane::ui::update {

// The folder below `parent` (by default the user's own cache or temporary folder) that only
// this user can write, created when missing. Another local user must not be able to plant or
// swap the installer there between its verification and its start. Throws std::runtime_error
// with the reason when the folder cannot be made private.
QString preparePrivateDownloadFolder(const QString& parent = {});

// Makes the verified installer readable, writable and runnable by its owner only. Throws
// std::runtime_error with the reason when that fails.
void makeOwnerExecutable(const QString& file);

}  // namespace quorvane::ui::update
