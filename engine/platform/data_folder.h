#pragma once

#include <QString>
#include <stdexcept>

namespace quorvane::platform {

// Raised when a folder cannot be determined or created.
class DataFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the application keeps its per-user files.
class DataFolderLookup {
public:
    virtual ~DataFolderLookup() = default;

    // The per-user application-data folder; it exists when this returns.
    virtual QString applicationDataFolder() const = 0;
    // The folder for short-lived files such as partial downloads.
    virtual QString temporaryFolder() const = 0;
};

// The user's standard folders: <generic data location>/quorvane and the system temporary
// folder. A root may be given instead (tests, portable installs).
class StandardDataFolderLookup : public DataFolderLookup {
public:
    StandardDataFolderLookup() = default;
    explicit StandardDataFolderLookup(QString dataRoot, QString temporaryRoot = {});

    QString applicationDataFolder() const override;
    QString temporaryFolder() const override;

private:
    QString _dataRoot;
    QString _temporaryRoot;
};

}  // namespace quorvane::platform
